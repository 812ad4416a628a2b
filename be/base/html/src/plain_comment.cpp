#include <string_view>

#include "base/html/parse.hpp"
#include "comment_text.hpp"

namespace base::html {

namespace {

constexpr std::string_view open = "<!--";
constexpr std::string_view close = "-->";

// A byte the parser keeps in comment text: past ASCII the comment goes the parser's way.
bool is_plain_comment_byte(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x7F && (c >= 0x20 || c == '\t' || c == '\n' || c == '\f');
}

}  // namespace

namespace detail {

bool is_plain_comment_text(std::string_view text) {
    if (text.starts_with('>') || text.starts_with("->")) return false;
    if (text.find("--!") != std::string_view::npos || text.find(open) != std::string_view::npos) return false;
    return is_plain_bogus_comment_text(text);
}

bool is_plain_bogus_comment_text(std::string_view text) {
    for (const char ch : text) {
        if (!is_plain_comment_byte(ch)) return false;
    }
    return true;
}

}  // namespace detail

bool is_plain_comment(std::string_view html) {
    if (!html.starts_with(open)) return false;
    const std::size_t end = html.find(close, open.size());
    if (end == std::string_view::npos) return false;
    if (!detail::is_plain_comment_text(html.substr(open.size(), end - open.size()))) return false;
    return html.find_first_not_of(" \t\n", end + close.size()) == std::string_view::npos;
}

bool is_plain_unclosed_comment(std::string_view html) {
    if (!html.starts_with(open)) return false;
    const std::string_view text = html.substr(open.size());
    // The end of the input closes the comment; dashes before it would be read as a close.
    if (text.ends_with('-') || text.find(close) != std::string_view::npos) return false;
    return detail::is_plain_comment_text(text);
}

}  // namespace base::html
