/*
 * Checks the UTF-8 basics: lossy repair, validation, coding of single code points, and the mapping
 * between byte offsets and UTF-16 offsets. The tables put errors and cuts at the places where a
 * decoder has to decide how many bytes belong together.
 */
#include "base/text/utf8.hpp"

#include <gtest/gtest.h>

using namespace base::text;

namespace {

const std::string fffd = "\xEF\xBF\xBD";

// Builds the expected output for n separate decoding errors in a row.
std::string repeat_fffd(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += fffd;
    return out;
}

}  // namespace

TEST(TextUtf8, LossyDecodingReplacesEachMaximalSubpart) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a" + fffd + "b"},
        {"\x80\x80", repeat_fffd(2)},  // lone continuation bytes: one each
        {"\xC0\xAF", repeat_fffd(2)},  // overlong lead is invalid on its own
        {"\xE4\xB8", fffd},            // truncated three-byte form: one
        {"\xE4\xB8"
         "a",
         fffd + "a"},
        {"\xED\xA0\x80", repeat_fffd(3)},      // surrogate: ED then two strays
        {"\xF0\x9F\x98", fffd},                // truncated four-byte form
        {"\xF4\x90\x80\x80", repeat_fffd(4)},  // above U+10FFFF
        {"\xF5\x80", repeat_fffd(2)},
        // The example of the Unicode standard (Table 3-8): 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + fffd + fffd + fffd + "b" + fffd + "c" + fffd + fffd + "d"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(from_utf8_lossy(c.in), c.out) << c.in;
        // Repair alters exactly the malformed inputs, so an unchanged string is the sign of a
        // valid one and the table needs no extra column.
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

TEST(TextUtf8, DecodeAndEncodeRoundTrip) {
    // The values cover each encoded length from one to four bytes, including the NUL character and
    // the highest code point.
    for (char32_t cp : {U'\0', U'a', U'\u00E9', U'\u20AC', U'\uFFFF', U'\U0001F600', U'\U0010FFFF'}) {
        const std::string s = encode_utf8(cp);
        const Decoded d = decode_utf8(s, 0);
        EXPECT_TRUE(d.valid);
        EXPECT_EQ(d.code_point, cp);
        EXPECT_EQ(d.length, s.size());
    }
    // A surrogate and a value above U+10FFFF have no UTF-8 form, so the replacement character is
    // encoded instead.
    EXPECT_EQ(encode_utf8(0xD800), fffd);
    EXPECT_EQ(encode_utf8(0x110000), fffd);
    // The lead byte C3 lacks its continuation, so the valid prefix ends before it.
    EXPECT_EQ(valid_utf8_prefix("ab\xC3"), 2u);
}

TEST(TextUtf8, Utf16Offsets) {
    const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z: bytes 1,2,4,1; units 1,1,2,1
    EXPECT_EQ(utf16_length(text), 5u);
    EXPECT_EQ(utf16_length(""), 0u);
    EXPECT_EQ(utf8_to_utf16_offset(text, 0), 0u);
    EXPECT_EQ(utf8_to_utf16_offset(text, 1), 1u);
    EXPECT_EQ(utf8_to_utf16_offset(text, 3), 2u);
    // Byte 7 is just after the emoji: 1 + 1 + 2 = 4 units come before it.
    EXPECT_EQ(utf8_to_utf16_offset(text, 7), 4u);
    // Offsets past the end are held to the end, here and in the opposite direction.
    EXPECT_EQ(utf8_to_utf16_offset(text, 99), 5u);
    EXPECT_EQ(utf16_to_utf8_offset(text, 2), 3u);
    EXPECT_EQ(utf16_to_utf8_offset(text, 3), 7u);  // inside the pair: end of the character
    EXPECT_EQ(utf16_to_utf8_offset(text, 4), 7u);
    EXPECT_EQ(utf16_to_utf8_offset(text, 99), text.size());
}

TEST(TextUtf8, LongAsciiRunsAndTheirEnds) {
    // The texts end, or turn from ASCII to other bytes, at or next to lengths 8 and 16, where a
    // scan by blocks would pass to its remainder. In the fourth row 16 + 2 + 3 = 21 bytes are
    // valid although the text is not ASCII.
    struct Case {
        std::string text;
        std::size_t valid;
        bool ascii;
    } cases[] = {
        {"abcdefgh", 8, true},
        {"abcdefgh\xFF", 8, false},
        {"abcdefghijklmno\xC3", 15, false},
        {"abcdefghijklmnop\xC3\xA9xyz", 21, false},
        {"\xC3\xA9"
         "abcdefghijklmnop",
         18, false},
        {"abcdefghijklmnopq", 17, true},
        {"", 0, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::text::valid_utf8_prefix(c.text), c.valid) << c.text;
        EXPECT_EQ(base::text::is_ascii(c.text), c.ascii) << c.text;
    }
}
