/*
 * Decodes the one character reference that begins at an "&" and moves the position past it. A lone
 * "&", a numeric form and a name looked up through the function the caller hands in are told apart
 * by the characters that follow, and the result is appended to the output. Other forms return
 * false with position and output untouched, so the caller can still treat the text its own way.
 */
#include "base/html/char_reference.hpp"

#include "base/text/utf8.hpp"

namespace base::html {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A code point a numeric reference gives as it is: no replacement, no control character.
bool is_kept_code_point(std::uint32_t cp) {
    if (cp == '\t' || cp == '\n') return true;
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;
    // Matches the last two code points of each plane: 0x1FFFF & 0xFFFE is 0xFFFE, so U+1FFFF is
    // declined.
    if ((cp & 0xFFFE) == 0xFFFE) return false;
    return cp <= 0x10FFFF;
}

}  // namespace

bool take_char_reference(std::string_view text, std::size_t& pos, std::string& out, ReferenceContext context,
                         NamedReference named) {
    const std::size_t start = pos + 1;
    if (start >= text.size() || (!is_alnum(text[start]) && text[start] != '#')) {
        out.push_back('&');
        ++pos;
        return true;
    }
    if (text[start] == '#') {
        std::size_t i = start + 1;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        const std::size_t digits = i;
        std::uint32_t cp = 0;
        // Seven digits at most keep `cp` within 32 bits (0xFFFFFFF at the largest). An eighth
        // digit then stands where the ";" must be, so "&#00000065;" is declined.
        for (; i < text.size() && i - digits < 7; ++i) {
            const char c = text[i];
            std::uint32_t d = 0;
            if (is_digit(c)) {
                d = static_cast<std::uint32_t>(c - '0');
            } else if (hex && lower(c) >= 'a' && lower(c) <= 'f') {
                d = static_cast<std::uint32_t>(lower(c) - 'a' + 10);
            } else {
                break;
            }
            cp = cp * (hex ? 16 : 10) + d;
        }
        if (i == digits || i >= text.size() || text[i] != ';' || !is_kept_code_point(cp)) return false;
        base::text::append_utf8(out, static_cast<char32_t>(cp));
        pos = i + 1;
        return true;
    }
    std::size_t i = start;
    while (i < text.size() && is_alnum(text[i])) ++i;
    if (i < text.size() && text[i] == ';') {
        const std::string_view stands_for = named(text.substr(start, i - start));
        if (stands_for.empty()) return false;
        out.append(stands_for);
        pos = i + 1;
        return true;
    }
    // In an attribute value "?a=1&b=2" keeps its "&b": the name is copied as written and the "="
    // is left for the caller.
    if (context == ReferenceContext::Attribute && i < text.size() && text[i] == '=') {
        out.append(text.substr(pos, i - pos));
        pos = i;
        return true;
    }
    return false;
}

}  // namespace base::html
