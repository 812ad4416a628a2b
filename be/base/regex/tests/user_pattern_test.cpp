/*
 * Runs user patterns from compilation to matches and replacements. The helper turns each match, or
 * the failure of whichever step stopped it, into a string, so one table can hold good and bad
 * patterns alike. The second test covers whole matches, group lookup and the replacement syntax.
 */
#include "base/regex/user_pattern.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text/utf8.hpp"

namespace {

using base::regex::UserPattern;

// "start-end:text" of every match of `pattern` in `text`, or the failure's words; through the
// finder of a text checked beforehand when `checked`.
std::vector<std::string> matches(std::string_view pattern, std::string_view text, bool checked = false) {
    auto compiled = UserPattern::compile(pattern);
    if (!compiled) return {"compile: " + compiled.error().message()};
    // Both branches of the conditional need one type, so the finder of a checked text is wrapped
    // in a Result.
    auto finder =
        checked ? base::Result<base::regex::FindFrom>(compiled->finder_of_checked(text)) : compiled->finder(text);
    if (!finder) return {"finder: " + finder.error().message()};
    std::vector<std::string> out;
    auto walked = base::regex::for_each_match(text, *finder, [&](const base::regex::Groups& g) {
        // The offset is a pointer difference, which holds only because the groups are views into
        // the text itself.
        const auto start = static_cast<std::size_t>(g[0]->data() - text.data());
        out.push_back(std::to_string(start) + "-" + std::to_string(start + g[0]->size()) + ":" + std::string(*g[0]));
        return true;
    });
    // A failure during the walk is added after the matches found before it, so those are not lost.
    if (!walked) out.push_back("match: " + walked.error().message());
    return out;
}

using Found = std::vector<std::string>;

TEST(UserPattern, MatchesInOrderWithUnicodeClassesAndFlags) {
    // Offsets count bytes, not characters: in "un été chaud" the word starts after 3 bytes and
    // each é takes two, so it ends at 3 + 5 = 8. For the same reason the empty matches in "éé"
    // fall at 0, 2 and 4.
    const struct {
        const char* pattern;
        std::string text;
        Found want;
    } cases[] = {
        {"\\bété\\b", "un été chaud", {"3-8:été"}},
        {"\\w+", "é-b", {"0-2:é", "3-4:b"}},
        {"(?i)ÉTÉ", "été", {"0-5:été"}},
        {"(?ms)^b$", "a\nb\nc", {"2-3:b"}},
        {"(?ms)a.b", "a\nb", {"0-3:a\nb"}},
        // An empty match right after a match is passed over; the next try moves one character on.
        {"a*", "baaa", {"0-0:", "1-4:aaa"}},
        {"x*", "éé", {"0-0:", "2-2:", "4-4:"}},
        {"(?<=a)b", "ab b", {"1-2:b"}},
        {"(a", "", {"compile: missing closing parenthesis"}},
        {"a", "\xff", {"finder: text is not valid UTF-8"}},
        {"(a+)+$", std::string(20000, 'a') + "b", {"match: regular expression is too costly for this text"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matches(c.pattern, c.text), c.want) << c.pattern;
        // A text found valid beforehand gives the same matches without a check of its own.
        if (base::text::is_valid_utf8(c.text)) EXPECT_EQ(matches(c.pattern, c.text, true), c.want) << c.pattern;
    }
}

TEST(UserPattern, WholeMatchesAndReplacements) {
    auto words = UserPattern::compile("(?<first>\\w+)=(\\w+)|a|ab");
    ASSERT_TRUE(words);
    EXPECT_TRUE(words->match_whole("ab").value().has_value());  // not just its first alternative
    EXPECT_FALSE(words->match_whole("abc").value().has_value());
    EXPECT_EQ(words->group_count(), 2u);
    EXPECT_EQ(words->group_index("first"), 1u);
    // The second group exists but has no name, so looking it up by one finds nothing.
    EXPECT_EQ(words->group_index("second"), std::nullopt);

    // The text has two matches, and the "; " between them is copied through. An unbraced name runs
    // as far as it can, so $1a asks for a group "1a" and not group 1; groups that do not exist
    // give empty text, and an unclosed ${1 or a lone $ stays as written.
    const struct {
        const char* replacement;
        const char* want;
    } cases[] = {
        {"$2=$1", "v=k; w=j"},        {"${2}${first}", "vk; wj"}, {"$$1", "$1; $1"},        {"$1a|$9|$none", "||; ||"},
        {"cost $", "cost $; cost $"}, {"${1", "${1; ${1"},        {"[$0]", "[k=v]; [j=w]"},
    };
    const std::string text = "k=v; j=w";
    for (const auto& c : cases) {
        auto finder = words->finder(text);
        ASSERT_TRUE(finder);
        auto replaced = base::regex::replace_all(text, *finder, c.replacement, words->group_names());
        // Two layers are checked: the result for failure, then the optional, which is empty when
        // nothing matched.
        ASSERT_TRUE(replaced && *replaced) << c.replacement;
        EXPECT_EQ(**replaced, c.want) << c.replacement;
    }
    auto none = words->finder("; ;");
    EXPECT_EQ(base::regex::replace_all("; ;", *none, "x", words->group_names()).value(), std::nullopt);
}

}  // namespace
