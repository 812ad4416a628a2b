/*
 * Checks Unicode white space in three steps: the test for a single code point, trimming at either
 * end, and splitting into words. The later tests rely on the same set, but on UTF-8 text, where
 * one space can take several bytes.
 */
#include "base/text/white_space.hpp"

#include <gtest/gtest.h>

using namespace base::text;

TEST(TextWhiteSpace, PropertySet) {
    for (char32_t cp : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029,
                        0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
    // Several of these are direct neighbours of members, such as 0x08 and 0x0E around the range
    // 0x09 to 0x0D. U+200B and U+FEFF have no width, yet they are not white space.
    for (char32_t cp : {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x180E, 0x200B, 0x2060, 0xFEFF, 0x3001})
        EXPECT_FALSE(is_white_space(cp)) << std::hex << static_cast<unsigned>(cp);
}

TEST(TextWhiteSpace, Trimming) {
    struct Case {
        std::string in, both, start, end;
    };
    const std::string nbsp = "\xC2\xA0", ideo = "\xE3\x80\x80", nel = "\xC2\x85", em = "\xE2\x80\x83";
    // C2 is also the first byte of the encoded U+0085 and U+00A0. On its own it has to stay, so
    // trimming must look at whole characters and not at single bytes.
    const Case cases[] = {
        {"", "", "", ""},
        {"  ", "", "", ""},
        {" \t\r\na b\n ", "a b", "a b\n ", " \t\r\na b"},
        {nbsp + "x" + ideo, "x", "x" + ideo, nbsp + "x"},
        {nel + em + "x y" + em + nel, "x y", "x y" + em + nel, nel + em + "x y"},
        {"\xE2\x80\x8B"
         "x",
         "\xE2\x80\x8B"
         "x",
         "\xE2\x80\x8B"
         "x",
         "\xE2\x80\x8B"
         "x"},                               // ZWSP stays
        {" \xC2", "\xC2", "\xC2", " \xC2"},  // an invalid byte is no white space
        {"\x80 ", "\x80", "\x80 ", "\x80"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.in), c.both) << c.in;
        EXPECT_EQ(trim_start(c.in), c.start) << c.in;
        EXPECT_EQ(trim_end(c.in), c.end) << c.in;
    }
}

TEST(TextWhiteSpace, Words) {
    using V = std::vector<std::string_view>;
    // Runs of white space act as one separator and yield no empty words, so blank text gives an
    // empty list.
    EXPECT_EQ(base::text::split_white_space(""), V{});
    EXPECT_EQ(base::text::split_white_space(" \t\n"), V{});
    EXPECT_EQ(base::text::split_white_space("Read   more"), (V{"Read", "more"}));
    EXPECT_EQ(base::text::split_white_space("\u3000a\u00a0b\u2028c "), (V{"a", "b", "c"}));
}
