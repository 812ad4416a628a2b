/*
 * Picks front-matter lines out by plain text search instead of a YAML parser: find_key_line asks
 * is_key_line about each inner line and gives back an index into the caller's lines.
 */
#include "lint/key_line.hpp"

#include "base/text/case.hpp"
#include "base/text/white_space.hpp"

namespace vantle_publish::lint {

bool is_key_line(std::string_view line, std::string_view key) {
    const std::string_view rest = base::text::trim_start(line);
    if (rest.size() < key.size() || !base::text::eq_ignore_ascii_case(rest.substr(0, key.size()), key)) return false;
    return base::text::trim_start(rest.substr(key.size())).starts_with(':');
}

std::optional<std::size_t> find_key_line(std::span<const std::string> lines, std::string_view key) {
    // `i + 1 < size` rather than `i < size - 1`, since the unsigned subtraction would wrap around
    // for an empty span.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        if (is_key_line(lines[i], key)) return i;
    }
    return std::nullopt;
}

std::string_view line_comment(std::string_view line) {
    const std::size_t hash = line.find('#');
    return hash == std::string_view::npos ? std::string_view() : line.substr(hash);
}

}  // namespace vantle_publish::lint
