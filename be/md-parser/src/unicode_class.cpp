#include "unicode_class.hpp"

#include <algorithm>
#include <array>

#include "base/text/case.hpp"

namespace md_parser::detail {

bool is_unicode_punct(char32_t cp) {
    if (cp < 0x80) return is_ascii_punct(static_cast<unsigned char>(cp));
    const CodePointRange* end = kPunctuationRanges + kPunctuationRangeCount;
    const CodePointRange* it =
        std::upper_bound(kPunctuationRanges, end, cp, [](char32_t v, const CodePointRange& r) { return v < r.lo; });
    if (it == kPunctuationRanges) return false;
    --it;
    return cp >= it->lo && cp <= it->hi;
}

bool is_unicode_whitespace(char32_t cp) {
    switch (cp) {
        case ' ':
        case '\t':
        case '\n':
        case '\f':
        case '\r':
        case 0xA0:
        case 0x1680:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return cp >= 0x2000 && cp <= 0x200A;
    }
}

char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len) {
    auto b = static_cast<unsigned char>(s[pos]);
    len = 1;
    if (b < 0x80) return b;
    std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (need == 0 || pos + need > s.size()) return 0xFFFD;
    char32_t cp = need == 2 ? (b & 0x1F) : need == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t i = 1; i < need; ++i) {
        auto c = static_cast<unsigned char>(s[pos + i]);
        if ((c & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (c & 0x3F);
    }
    len = need;
    return cp;
}

char32_t decode_before(std::string_view s, std::size_t pos) {
    if (pos == 0) return '\n';
    std::size_t start = pos - 1;
    while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 0;
    char32_t cp = decode_at(s, start, len);
    return start + len == pos ? cp : 0xFFFD;
}

namespace {

// The bytes that normalising a label may change: white space, capital letters and all bytes
// of other scripts.
constexpr std::array<bool, 256> kLabelChangingBytes = [] {
    std::array<bool, 256> marks{};
    for (unsigned char c : std::string_view(" \t\n\r\f")) marks[c] = true;
    for (unsigned c = 'A'; c <= 'Z'; ++c) marks[c] = true;
    for (unsigned c = 0x80; c < 0x100; ++c) marks[c] = true;
    return marks;
}();

// Whether `label` is its own normal form: ASCII without capital letters, its words parted by
// single spaces. Labels of a few words are common, and need then no copy to be folded.
bool is_normal_label(std::string_view label) noexcept {
    for (std::size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        if (!kLabelChangingBytes[static_cast<unsigned char>(c)]) continue;
        // A space after a word's last byte: the byte after it, if white space, answers in turn.
        if (c != ' ' || i == 0 || i + 1 == label.size() || label[i - 1] == ' ') return false;
    }
    return true;
}

}  // namespace

std::string normalize_label(std::string_view label) {
    if (is_normal_label(label)) return std::string(label);
    // White space runs collapsed and ASCII letters lowered in one pass; other text is folded after.
    // The result is never longer than the label: it is written in place, then cut to length.
    std::string collapsed(label.size(), '\0');
    std::size_t n = 0;
    bool pending_space = false;
    bool ascii = true;
    for (char c : label) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            pending_space = n != 0;
            continue;
        }
        if (pending_space) {
            collapsed[n++] = ' ';
            pending_space = false;
        }
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
        collapsed[n++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    collapsed.resize(n);
    if (ascii) return collapsed;
    // Full case folding, approximated by the default case mappings (ẞ, ß and SS meet at "ss").
    return base::text::to_lower(base::text::to_upper(base::text::to_lower(collapsed)));
}

}  // namespace md_parser::detail
