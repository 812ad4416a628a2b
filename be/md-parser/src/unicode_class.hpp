#pragma once
// Character classes that delimiter runs and label matching need.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace md_parser::detail {

struct CodePointRange {
    char32_t lo;
    char32_t hi;
};

extern const CodePointRange kPunctuationRanges[];
extern const std::size_t kPunctuationRangeCount;

// How each byte below 0x80 counts next to a delimiter run, and whether it is ASCII punctuation:
// one load each, where the tests of ranges would branch on the text.
enum : std::uint8_t { kFlankSpace = 1, kFlankPunct = 2 };
inline constexpr std::array<std::uint8_t, 256> kAsciiFlank = [] {
    std::array<std::uint8_t, 256> classes{};
    for (unsigned char c : std::string_view(" \t\n\f\r")) classes[c] = kFlankSpace;
    for (unsigned c = 0; c < 0x80; ++c) {
        if ((c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~'))
            classes[c] = kFlankPunct;
    }
    return classes;
}();

inline bool is_ascii_punct(unsigned char c) { return (kAsciiFlank[c] & kFlankPunct) != 0; }

// Unicode punctuation (P*) or symbol (S*).
bool is_unicode_punct(char32_t cp);
// Unicode Zs, tab, line feed, form feed, carriage return.
bool is_unicode_whitespace(char32_t cp);

// Decodes the code point starting at `pos` (U+FFFD for invalid bytes); sets `len`.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len);
// The code point ending just before `pos` (U+000A at the start of the text).
char32_t decode_before(std::string_view s, std::size_t pos);

// How a code point next to a delimiter run counts: Unicode white space, punctuation, or neither.
struct FlankClass {
    bool space;
    bool punct;
};

// The class of an ASCII byte, as the two tests above answer for it.
inline FlankClass ascii_flank(unsigned char c) {
    const std::uint8_t cls = kAsciiFlank[c];
    return {(cls & kFlankSpace) != 0, (cls & kFlankPunct) != 0};
}

// The class of the code point ending just before `pos` (a line feed at the start of the text);
// an ASCII byte is told without decoding.
inline FlankClass flank_before(std::string_view s, std::size_t pos) {
    if (pos == 0) return {true, false};
    const auto c = static_cast<unsigned char>(s[pos - 1]);
    if (c < 0x80) return ascii_flank(c);
    const char32_t cp = decode_before(s, pos);
    return {is_unicode_whitespace(cp), is_unicode_punct(cp)};
}

// The class of the code point starting at `pos` (a line feed at the end of the text).
inline FlankClass flank_at(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return {true, false};
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) return ascii_flank(c);
    std::size_t len = 0;
    const char32_t cp = decode_at(s, pos, len);
    return {is_unicode_whitespace(cp), is_unicode_punct(cp)};
}

// A label in its matching form: white space collapsed, trimmed, case folded.
std::string normalize_label(std::string_view label);

}  // namespace md_parser::detail
