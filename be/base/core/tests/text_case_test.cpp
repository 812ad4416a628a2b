/*
 * Contrasts two kinds of case change: the ASCII functions, which touch only A-Z and a-z byte by
 * byte, and to_lower and to_upper, which follow the full Unicode mapping and may change the length
 * of the text.
 */
#include "base/text/case.hpp"

#include <gtest/gtest.h>

using namespace base::text;

TEST(TextCase, Ascii) {
    EXPECT_EQ(ascii_lowercase("AbC-\xC3\x89"), "abc-\xC3\x89");
    EXPECT_EQ(ascii_uppercase("aBc-\xC3\xA9"), "ABC-\xC3\xA9");
    EXPECT_TRUE(eq_ignore_ascii_case("Con", "cON"));
    EXPECT_FALSE(eq_ignore_ascii_case("con", "cons"));
    // The two strings are é and É. They differ only in case, but not in ASCII case, so they count
    // as different.
    EXPECT_FALSE(eq_ignore_ascii_case("\xC3\xA9", "\xC3\x89"));
}

TEST(TextCase, FullUnicodeMapping) {
    struct Case {
        std::string in, lower, upper;
    };
    // Some literals are cut in two because a \x escape takes in as many hex digits as follow, and
    // the "e" would become part of it.
    const Case cases[] = {
        {"", "", ""},
        {"Hello World", "hello world", "HELLO WORLD"},
        {"stra\xC3\x9F"
         "e",
         "stra\xC3\x9F"
         "e",
         "STRASSE"},                             // ß → SS
        {"\xEF\xAC\x81", "\xEF\xAC\x81", "FI"},  // ﬁ ligature
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"},
        {"\xC4\xB0", "i\xCC\x87", "\xC4\xB0"},  // İ → i + dot above
        // ΟΔΟΣ: the final sigma becomes ς, a medial one σ
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"},
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1", "\xCE\xA3\xCE\x91"},
        {"\xC5\x89", "\xC5\x89", "\xCA\xBCN"},  // ŉ → ʼN
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower(c.in), c.lower) << c.in;
        EXPECT_EQ(to_upper(c.in), c.upper) << c.in;
    }
}

TEST(TextCase, LongTextGrowsBeyondTheFirstGuess) {
    std::string in;
    // The input is 2000 bytes and the result 3000, so a buffer sized from the input length has to
    // grow without losing text.
    for (int i = 0; i < 1000; ++i) in += "\xC5\x89";  // two bytes → three bytes each
    std::string expected;
    for (int i = 0; i < 1000; ++i) expected += "\xCA\xBCN";
    EXPECT_EQ(to_upper(in), expected);
}
