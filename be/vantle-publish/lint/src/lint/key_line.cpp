#include "lint/key_line.hpp"

#include "base/text/white_space.hpp"

namespace vantle_publish::lint {
namespace {

// The leading white space of `line`.
std::string_view indent_of(std::string_view line) {
    return line.substr(0, line.size() - base::text::trim_start(line).size());
}

// Whether `line` holds a key of the block's mapping or a value of one: not blank, not a comment.
bool has_content(std::string_view line) {
    const std::string_view rest = base::text::trim(line);
    return !rest.empty() && !rest.starts_with('#');
}

}  // namespace

bool is_key_line(std::string_view line, std::string_view key) {
    const std::string_view rest = base::text::trim_start(line);
    if (!rest.starts_with(key)) return false;
    return base::text::trim_start(rest.substr(key.size())).starts_with(':');
}

std::vector<std::size_t> key_lines(std::span<const std::string> lines, std::string_view key) {
    // The mapping's own keys stand at the indentation of its first line; deeper lines belong to
    // the values of other keys.
    std::vector<std::size_t> found;
    std::optional<std::string_view> indent;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        if (!has_content(lines[i])) continue;
        if (!indent) indent = indent_of(lines[i]);
        if (indent_of(lines[i]) == *indent && is_key_line(lines[i], key)) found.push_back(i);
    }
    return found;
}

std::optional<std::size_t> find_key_line(std::span<const std::string> lines, std::string_view key) {
    const auto found = key_lines(lines, key);
    if (found.empty()) return std::nullopt;
    return found.front();
}

std::string_view line_comment(std::string_view line) {
    const std::size_t hash = line.find('#');
    return hash == std::string_view::npos ? std::string_view() : line.substr(hash);
}

}  // namespace vantle_publish::lint
