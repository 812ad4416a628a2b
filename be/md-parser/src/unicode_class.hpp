#pragma once
// Character classes that delimiter runs and label matching need.

#include <cstddef>
#include <string>
#include <string_view>

namespace md_parser::detail {

struct CodePointRange {
    char32_t lo;
    char32_t hi;
};

extern const CodePointRange kPunctuationRanges[];
extern const std::size_t kPunctuationRangeCount;

inline bool is_ascii_punct(unsigned char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Unicode punctuation (P*) or symbol (S*).
bool is_unicode_punct(char32_t cp);
// Unicode Zs, tab, line feed, form feed, carriage return.
bool is_unicode_whitespace(char32_t cp);

// Decodes the code point starting at `pos` (U+FFFD for invalid bytes); sets `len`.
char32_t decode_at(std::string_view s, std::size_t pos, std::size_t& len);
// The code point ending just before `pos` (U+000A at the start of the text).
char32_t decode_before(std::string_view s, std::size_t pos);

// A label in its matching form: white space collapsed, trimmed, case folded.
std::string normalize_label(std::string_view label);

}  // namespace md_parser::detail
