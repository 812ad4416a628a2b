#include <string_view>

#include "base/html/parse.hpp"

namespace base::html {

namespace {

constexpr std::string_view open = "<!--";
constexpr std::string_view close = "-->";

// Comment text the parser keeps as it is: it does not begin with ">" or "->", holds neither
// "<!--" nor "--!", and no character the parser rewrites (CR, NUL, the other control
// characters, DEL, any byte of a sequence it finds invalid; past ASCII the comment goes the
// parser's way).
bool is_plain_comment_text(std::string_view text) {
    if (text.starts_with('>') || text.starts_with("->")) return false;
    if (text.find("--!") != std::string_view::npos || text.find(open) != std::string_view::npos) return false;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x7F || (c < 0x20 && c != '\t' && c != '\n' && c != '\f')) return false;
    }
    return true;
}

}  // namespace

bool is_plain_comment(std::string_view html) {
    if (!html.starts_with(open)) return false;
    const std::size_t end = html.find(close, open.size());
    if (end == std::string_view::npos) return false;
    if (!is_plain_comment_text(html.substr(open.size(), end - open.size()))) return false;
    return html.find_first_not_of(" \t\n", end + close.size()) == std::string_view::npos;
}

bool is_plain_unclosed_comment(std::string_view html) {
    if (!html.starts_with(open)) return false;
    const std::string_view text = html.substr(open.size());
    // The end of the input closes the comment; dashes before it would be read as a close.
    if (text.ends_with('-') || text.find(close) != std::string_view::npos) return false;
    return is_plain_comment_text(text);
}

}  // namespace base::html
