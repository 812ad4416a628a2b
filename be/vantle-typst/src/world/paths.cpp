/*
 * Finds the image paths that a Typst source names as literals. image_paths looks for calls,
 * string_literal decodes the quoted argument, and virtual_path brings it to a plain relative form.
 */
#include "vantle_typst/world.hpp"

#include "base/text/utf8.hpp"

#include <cctype>
#include <charconv>

namespace vantle_typst::world {

namespace {

// The value of the Typst string literal at `at` (its opening quote), none when unterminated.
std::optional<std::string> string_literal(std::string_view text, std::size_t at) {
    std::string out;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') return out;
        // A backslash as the very last character has nothing to escape and is kept, but the
        // literal is then unterminated anyway.
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const char e = text[++i];
        switch (e) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                const auto close = text.find('}', i);
                std::uint32_t code = 0;
                if (i + 1 < text.size() && text[i + 1] == '{' && close != std::string_view::npos) {
                    const char* first = text.data() + i + 2;
                    const char* last = text.data() + close;
                    const auto [ptr, ec] = std::from_chars(first, last, code, 16);
                    if (ec == std::errc{} && ptr == last && code <= 0x10FFFF) {
                        base::text::append_utf8(out, static_cast<char32_t>(code));
                        i = close;
                        break;
                    }
                }
                out += "\\u";
                break;
            }
            // Covers \" and \\, where just the backslash is dropped.
            default: out += e;
        }
    }
    return std::nullopt;
}

}  // namespace

// Resolves "." and ".." and drops empty segments: "/a/./b/../c.png" gives "a/c.png". A ".." that
// would climb above the root gives no value, and "/" gives an empty string.
std::optional<std::string> virtual_path(std::string_view written) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= written.size()) {
        auto end = written.find('/', start);
        if (end == std::string_view::npos) end = written.size();
        const std::string_view part = written.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto part : parts) {
        if (!out.empty()) out += '/';
        out += part;
    }
    return out;
}

// Lists the paths in source order, repeats included. Calls whose first argument is not a string
// literal are passed over.
std::vector<std::string> image_paths(std::string_view source) {
    constexpr std::string_view CALL = "image(";
    std::vector<std::string> paths;
    for (auto at = source.find(CALL); at != std::string_view::npos; at = source.find(CALL, at + CALL.size())) {
        if (at > 0) {
            const char before = source[at - 1];
            // Skips longer names that merely end in "image", such as "my-image(", while "#image("
            // is accepted.
            if (std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '-') continue;
        }
        auto quote = at + CALL.size();
        while (quote < source.size() && (source[quote] == ' ' || source[quote] == '\n' || source[quote] == '\t'))
            ++quote;
        if (quote >= source.size() || source[quote] != '"') continue;
        auto written = string_literal(source, quote);
        if (!written) continue;
        if (auto path = virtual_path(*written); path && !path->empty()) paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace vantle_typst::world
