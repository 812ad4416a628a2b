#include "raw_tag.hpp"

#include "base/text/white_space.hpp"

namespace vantle_markdown {

namespace {

bool is_ascii(char c) { return static_cast<unsigned char>(c) < 0x80; }

// U+0009..U+000D and U+0020, the ASCII characters of White_Space.
bool is_ascii_white_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && is_ascii_white_space(text[start])) ++start;
    if (start < text.size() && !is_ascii(text[start])) return base::text::trim(text.substr(start));
    std::size_t end = text.size();
    while (end > start && is_ascii_white_space(text[end - 1])) --end;
    if (end > start && !is_ascii(text[end - 1])) return base::text::trim_end(text.substr(start, end - start));
    return text.substr(start, end - start);
}

std::optional<std::size_t> find_tag_end(std::string_view html, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < html.size(); ++i) {
        const char c = html[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::nullopt;
}

bool starts_with_open_tag(std::string_view html) {
    if (html.size() < 3 || html[0] != '<') return false;
    const char c = html[1];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace vantle_markdown
