/*
 * Checks that text is cut at extended grapheme clusters, so what a reader sees as one character
 * stays whole however many code points it has. Splitting, counting, boundaries and prefixes are
 * checked against the same sample.
 */
#include "base/text/grapheme.hpp"

#include <gtest/gtest.h>

using namespace base::text;

TEST(TextGrapheme, ExtendedClusters) {
    const std::string e_acute = "e\xCC\x81";
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    const std::string hangul = "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8";  // L V T jamo
    const std::string text = "a" + e_acute + "\r\n" + family + flag + hangul + "z";

    const auto parts = graphemes(text);
    const std::vector<std::string_view> expected{"a", e_acute, "\r\n", family, flag, hangul, "z"};
    EXPECT_EQ(parts, expected);
    EXPECT_EQ(grapheme_count(text), 7u);
    // Boundaries include both 0 and the end, so there is one more than there are clusters; empty
    // text still has the boundary 0.
    EXPECT_EQ(grapheme_boundaries("ab"), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(grapheme_boundaries(""), (std::vector<std::size_t>{0}));
    EXPECT_EQ(grapheme_count(""), 0u);
    EXPECT_TRUE(graphemes("").empty());
    EXPECT_EQ(grapheme_prefix(text, 2), "a" + e_acute);
    EXPECT_EQ(grapheme_prefix(text, 0), "");
    // Asking for more clusters than there are gives the whole text.
    EXPECT_EQ(grapheme_prefix(text, 100), text);
}
