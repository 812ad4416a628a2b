/*
 * Tests author patterns through their public interface: Unicode classes and boundaries, groups,
 * refused syntax and bounded work. Patterns with \b or \B exercise the PCRE2 path and the others
 * the RE2 path, so several tests use both kinds.
 */
#include "base/regex/author_pattern.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using base::regex::AuthorPattern;

bool search(std::string_view pattern, std::string_view text) {
    auto compiled = AuthorPattern::compile(pattern);
    EXPECT_TRUE(compiled) << pattern;
    auto found = compiled->search(text);
    EXPECT_TRUE(found) << pattern;
    return *found;
}

TEST(AuthorPattern, PerlClassesAndBoundariesAreUnicodeAware) {
    struct Case {
        const char* pattern;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"^\\w$", "é", true},      {"^\\d+$", "٣٤", true},
        {"^\\s$", "\u3000", true}, {"\\bété\\b", "un été chaud", true},
        {"\\bt", "été", false},  // é is a word character, so no boundary before t
        {"\\Bt", "été", true},     {"\\bt", "a t", true},
        {"^\\B$", "", true},       {"x\\b", "xé", false},
        {"x\\b", "x!", true},      {"a$", "a\n", false},  // $ is the end of the text only, as in RE2
        {"(?m)a$", "a\nb", true},  {"(?i)\\bÉTÉ\\b", "un été", true},
    };
    for (const auto& c : cases) EXPECT_EQ(search(c.pattern, c.text), c.matches) << c.pattern << " on " << c.text;
}

TEST(AuthorPattern, FindGivesGroupsOnBothEngines) {
    // Both patterns number their groups alike: the word is 1, the optional "-x" is 2 and its "x"
    // is 3.
    for (const char* pattern : {"(?P<word>\\w+)(-(x))?", "\\b(?P<word>\\w+)\\b(-(x))?"}) {
        auto re = AuthorPattern::compile(pattern);
        ASSERT_TRUE(re) << pattern;
        EXPECT_EQ(re->group_count(), 3u);
        EXPECT_EQ(re->group_index("word"), 1u);
        EXPECT_FALSE(re->group_index("other"));
        // An ASCII-only \w would find just "and" here, since ñ and ú lie outside it.
        const std::string text = "¡ñandú!";
        auto found = re->find(text, 0);
        ASSERT_TRUE(found && *found) << pattern;
        const auto& groups = **found;
        EXPECT_EQ(groups[0], "ñandú");
        EXPECT_EQ(groups[1], "ñandú");
        EXPECT_FALSE(groups[2]);
        // The end of the text is a valid start; \w+ finds no character there, which is an empty
        // result and not an error.
        auto none = re->find(text, text.size());
        ASSERT_TRUE(none);
        EXPECT_FALSE(*none);
    }
    // Text before the start still decides a boundary.
    auto re = AuthorPattern::compile("\\bb");
    // Byte 1 is the first "b", with "a" before it and so no boundary; the match is the "b" at byte
    // 3. Searching the substring "b b" would wrongly stop at its first letter.
    const std::string text = "ab b";
    auto found = re->find(text, 1);
    ASSERT_TRUE(found && *found);
    EXPECT_EQ((**found)[0]->data() - text.data(), 3);
}

TEST(AuthorPattern, SyntaxOutsideTheLinearEngineIsRefused) {
    // PCRE2 would accept the look-arounds, the back-reference and the long repeat, so these show
    // that RE2 judges first, even with \b present. RE2 allows at most 1000 repeats.
    for (const char* pattern : {"(a", "(?=a)\\b", "(a)\\1\\b", "(?<!a)b", "a{2000}"}) {
        auto re = AuthorPattern::compile(pattern);
        ASSERT_FALSE(re) << pattern;
        EXPECT_FALSE(re.error().message().empty());
    }
}

TEST(AuthorPattern, HostilePatternsEndWithAnAnswerOrAnError) {
    // The ways to split the text into "a" and "aa" grow exponentially with its length, and no "!"
    // ever ends a match.
    const std::string text(30'000, 'a');
    auto re = AuthorPattern::compile("^(a|aa)*\\b!");
    ASSERT_TRUE(re);
    auto found = re->search(text);
    ASSERT_TRUE(found);
    EXPECT_FALSE(*found);
    // `find` backtracks to learn the groups, so it may run into the step limit where `search` has
    // to answer.
    auto first = re->find(text, 0);
    if (first) {
        EXPECT_FALSE(*first);
    } else {
        EXPECT_EQ(first.error().message(), "regular expression is too costly for this text");
    }
    // The \b sends this pattern to PCRE2, which checks the text; the byte 0xff cannot occur in
    // UTF-8.
    auto bad = AuthorPattern::compile("\\bx")->search("\xff x");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "text is not valid UTF-8");
}

}  // namespace
