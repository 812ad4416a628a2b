/*
 * Checks that replacement runs once from left to right over matches that do not overlap, and that
 * an empty search text changes nothing.
 */
#include "base/text/replace.hpp"

#include <gtest/gtest.h>

using base::text::replace_all;

TEST(TextReplace, EveryOccurrenceOnce) {
    struct Case {
        std::string text, from, to, want;
    } cases[] = {
        {"a-b-c", "-", "--", "a--b--c"},
        {"aaaa", "aa", "a", "aa"},
        {"aaa", "aa", "b", "ba"},
        {"xdiffx", "diff", "", "xx"},
        {"abc", "", "z", "abc"},
        {"", "a", "b", ""},
        {"fill=\"#000000\" stroke", "fill=\"#000000\"", "fill=\"currentColor\"", "fill=\"currentColor\" stroke"},
        {"ab", "ab", "abab", "abab"},
    };
    // "aaa" with "aa" to "b" gives "ba", as the last "a" has no partner; "ab" to "abab" ends
    // because inserted text is not searched again.
    for (const auto& c : cases) EXPECT_EQ(replace_all(c.text, c.from, c.to), c.want) << c.text << " / " << c.from;
}
