#include <string_view>

#include "base/html/parse.hpp"

namespace base::html {

bool is_plain_comment(std::string_view html) {
    constexpr std::string_view open = "<!--";
    constexpr std::string_view close = "-->";
    if (!html.starts_with(open)) return false;
    const std::size_t end = html.find(close, open.size());
    if (end == std::string_view::npos) return false;
    const std::string_view text = html.substr(open.size(), end - open.size());
    if (text.starts_with('>') || text.starts_with("->")) return false;
    // The parser closes a comment at "--!>" too and reads "<!--" inside one as an error.
    if (text.find("--!") != std::string_view::npos || text.find(open) != std::string_view::npos) return false;
    // It also rewrites CR, NUL, the other control characters, DEL and any byte of a sequence it
    // finds invalid; past ASCII the comment goes the parser's way.
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x7F || (c < 0x20 && c != '\t' && c != '\n' && c != '\f')) return false;
    }
    return html.find_first_not_of(" \t\n", end + close.size()) == std::string_view::npos;
}

}  // namespace base::html
