#pragma once
// UTF-8 decoding, validity and lossy conversion, and UTF-16 offsets.

#include <cstddef>
#include <string>
#include <string_view>

namespace base::text {

inline constexpr char32_t replacement_character = U'\uFFFD';

// One decoding step. For an invalid sequence `valid` is false, `code_point` is U+FFFD
// and `length` is the length of its maximal subpart (at least 1 byte).
struct Decoded {
    char32_t code_point;
    std::size_t length;
    bool valid;
};

// Decodes the sequence that starts at `pos` (pos < bytes.size()).
Decoded decode_utf8(std::string_view bytes, std::size_t pos);

bool is_valid_utf8(std::string_view bytes);
// True when every byte is below 0x80.
bool is_ascii(std::string_view bytes);

// Length of the longest prefix that is valid UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes);

// The bytes as text, each maximal invalid subpart replaced by one U+FFFD.
std::string from_utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of `cp`; surrogates and values above U+10FFFF become U+FFFD.
void append_utf8(std::string& out, char32_t cp);
std::string encode_utf8(char32_t cp);

// Number of UTF-16 code units of the text (an invalid subpart counts as one U+FFFD).
std::size_t utf16_length(std::string_view text);

// UTF-16 offset of a byte offset: the units of every character that starts before it.
// Offsets past the end are clamped to the end.
std::size_t utf8_to_utf16_offset(std::string_view text, std::size_t byte_offset);

// Byte offset of a UTF-16 offset; an offset inside a surrogate pair or past the end
// moves to the end of that character or of the text.
std::size_t utf16_to_utf8_offset(std::string_view text, std::size_t utf16_offset);

}  // namespace base::text
