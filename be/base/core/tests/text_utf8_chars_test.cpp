/*
 * Checks counting and cutting by code point, where the cut is returned as a byte length.
 */
#include "base/text/utf8_chars.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace base::text;

TEST(TextUtf8Chars, CountsAndPrefixesByCharacter) {
    struct Case {
        std::string text;
        std::size_t count;
        std::size_t chars;
        std::size_t prefix;
    };
    // In "h\xC3\xA9llo" two characters take 1 + 2 = 3 bytes. Asking for more characters than exist
    // gives the full byte length.
    const Case cases[] = {
        {"", 0, 3, 0},
        {"abc", 3, 2, 2},
        {"abc", 3, 5, 3},
        {"h\xC3\xA9llo", 5, 2, 3},
        {"\xE2\x82\xAC\xF0\x9F\x98\x80x", 3, 2, 7},
        {"\xF0\x9F\x98\x80", 1, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_char_count(c.text), c.count) << c.text;
        EXPECT_EQ(utf8_prefix_bytes(c.text, c.chars), c.prefix) << c.text;
    }
}
