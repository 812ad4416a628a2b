/*
 * Looks at raw HTML bytes directly, with no allocation and no full parse.
 */
#include "raw_tag.hpp"

namespace vantle_markdown {

std::optional<std::size_t> find_tag_end(std::string_view html, std::size_t from) {
    // Holds the open quote character, so in <a title=">"> the result is 12, not 10; an unclosed
    // quote yields nullopt.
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
