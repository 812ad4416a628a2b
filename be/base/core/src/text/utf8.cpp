/*
 * Decodes, validates, repairs and encodes UTF-8, and converts between byte and UTF-16 offsets.
 * Decoding rests on decode_utf8, which reports a code point, the bytes it used and whether they
 * were valid; it uses at least one byte, so loops that add the length move on even over bad input.
 * Validation skips plain ASCII in blocks and decodes only around other bytes. A malformed sequence
 * counts as one replacement character both in the lossy copy and in the UTF-16 offsets, so the two
 * agree.
 */
#include "base/text/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace base::text {
namespace {

bool in(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

}  // namespace

// pos must lie inside bytes, as the first byte is read without a check. For E2 82 AC, cp goes from
// 0x2 to 0x82 to 0x20AC, with length 3.
Decoded decode_utf8(std::string_view bytes, std::size_t pos) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[pos + i]); };
    const std::size_t avail = bytes.size() - pos;
    const unsigned char b0 = at(0);
    if (b0 < 0x80) return {b0, 1, true};

    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    char32_t cp = 0;
    if (in(b0, 0xC2, 0xDF)) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (in(b0, 0xE0, 0xEF)) {
        need = 2;
        cp = b0 & 0x0F;
        // A lower second byte would be an overlong form of a code point that fits in two bytes.
        if (b0 == 0xE0) lo = 0xA0;
        // A higher second byte would encode a surrogate, U+D800 to U+DFFF.
        if (b0 == 0xED) hi = 0x9F;
    } else if (in(b0, 0xF0, 0xF4)) {
        need = 3;
        cp = b0 & 0x07;
        // Below 0x90 is again overlong; after F4, above 0x8F would pass U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // Continuation bytes, C0, C1 and F5 to FF cannot start a sequence.
        return {replacement_character, 1, false};
    }

    for (std::size_t i = 1; i <= need; ++i) {
        if (i >= avail) return {replacement_character, i, false};
        const unsigned char b = at(i);
        const bool ok = i == 1 ? in(b, lo, hi) : in(b, 0x80, 0xBF);
        // The length covers only the bytes that fitted, so the offending byte is decoded afresh:
        // E2 82 41 gives one replacement of length 2, then "A".
        if (!ok) return {replacement_character, i, false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1, true};
}

// Returns the length of the longest valid start of bytes, which ends on a character boundary.
std::size_t valid_utf8_prefix(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // ASCII in runs of 32 bytes, then of eight.
        if (bytes.size() - pos >= 32) {
            std::uint64_t words[4];
            // memcpy allows reading at any alignment. The mask picks the top bit of every byte,
            // which is clear in ASCII, so byte order does not matter.
            std::memcpy(words, bytes.data() + pos, sizeof words);
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080ull) == 0) {
                pos += sizeof words;
                continue;
            }
        }
        std::uint64_t word = 0;
        if (bytes.size() - pos >= sizeof word) {
            std::memcpy(&word, bytes.data() + pos, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                pos += sizeof word;
                continue;
            }
        }
        // Reached when the next eight bytes are not all ASCII or fewer than eight remain; the scan
        // then goes one character at a time.
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const Decoded d = decode_utf8(bytes, pos);
        if (!d.valid) break;
        pos += d.length;
    }
    return pos;
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

bool is_ascii(std::string_view bytes) {
    std::size_t pos = 0;
    std::uint64_t any = 0;
    for (; pos + 8 <= bytes.size(); pos += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + pos, sizeof word);
        // Bytes are only gathered here and tested once at the end, so the whole text is read.
        any |= word;
    }
    for (; pos < bytes.size(); ++pos) any |= static_cast<unsigned char>(bytes[pos]);
    return (any & 0x8080808080808080ull) == 0;
}

std::string from_utf8_lossy(std::string_view bytes) {
    // Valid text is returned without a second pass; otherwise the good start is copied in one
    // piece.
    std::size_t pos = valid_utf8_prefix(bytes);
    if (pos == bytes.size()) return std::string(bytes);
    std::string out(bytes.substr(0, pos));
    // A replacement takes three bytes and may stand for a single bad one, so the result can
    // outgrow the input.
    out.reserve(bytes.size() + 8);
    while (pos < bytes.size()) {
        const Decoded d = decode_utf8(bytes, pos);
        if (d.valid)
            out.append(bytes.substr(pos, d.length));
        else
            append_utf8(out, replacement_character);
        pos += d.length;
    }
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    // Surrogates and values past U+10FFFF have no valid UTF-8 form.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = replacement_character;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC is split into 4, 6 and 6 bits and gives E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encode_utf8(char32_t cp) {
    std::string out;
    append_utf8(out, cp);
    return out;
}

namespace {

// Code points from U+10000 up take a surrogate pair in UTF-16.
std::size_t units_of(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

}  // namespace

std::size_t utf16_length(std::string_view text) { return utf8_to_utf16_offset(text, text.size()); }

std::size_t utf8_to_utf16_offset(std::string_view text, std::size_t byte_offset) {
    if (byte_offset > text.size()) byte_offset = text.size();
    std::size_t pos = 0, units = 0;
    // An offset inside a character counts that character in full: byte 1 of a three-byte character
    // gives 1 unit.
    while (pos < byte_offset) {
        const Decoded d = decode_utf8(text, pos);
        units += units_of(d.code_point);
        pos += d.length;
    }
    return units;
}

std::size_t utf16_to_utf8_offset(std::string_view text, std::size_t utf16_offset) {
    std::size_t pos = 0, units = 0;
    // An offset between the halves of a pair lands after the character: 1 in a four-byte character
    // gives byte 4. One past the end gives text.size().
    while (pos < text.size() && units < utf16_offset) {
        const Decoded d = decode_utf8(text, pos);
        units += units_of(d.code_point);
        pos += d.length;
    }
    return pos;
}

}  // namespace base::text
