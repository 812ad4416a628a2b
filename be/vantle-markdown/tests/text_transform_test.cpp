/*
 * Checks the text rewrites for symbols, quote entities and emoji shortcodes, first as results of
 * text_transform and then by comparing rewrite_run with rewritten_text on the same inputs, so that
 * the two cannot drift apart unnoticed.
 */
#include "text_transform.hpp"

#include <gtest/gtest.h>

namespace vantle_markdown {
namespace {

TEST(TextTransform, SymbolsAndShortcodes) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Matching is case-sensitive. In :foo:grinning: the closing colon of the unknown foo is used
    // up, so grinning has no opener left. The blank in :foo bar:grinning: ends the first attempt
    // early, and the next colon starts a new one.
    const Case cases[] = {
        {"Acme(TM) (C) 2024 (R)", "Acme\u2122 \u00A9 2024 \u00AE"},
        {"(c) (Tm) (r)", "(c) (Tm) (r)"},
        {"say &quot;hi&quot;", "say \"hi\""},
        {":grinning:", "\U0001F600"},
        {":no-such-code:", ":no-such-code:"},
        {":Grinning:", ":Grinning:"},
        {":grinning::grinning:", "\U0001F600\U0001F600"},
        {":foo:grinning:", ":foo:grinning:"},
        {":t-rex: :+1:", "\U0001F996 \U0001F44D"},
        {":: : a:b", ":: : a:b"},
        {":\u00e9:grinning:", ":\u00e9:grinning:"},
        {":foo bar:grinning:", ":foo bar\U0001F600"},
        {"plain", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(text_transform(c.in), c.out) << c.in;
}

// A run gets the same rewrites as one text, bytes that begin none passed over before the first
// that may; it may hold "=" only when it holds one.
TEST(TextTransform, RunRewrite) {
    const char* texts[] = {
        "plain",
        "a = b",
        "note: (see) &amp; (C)",
        "(x) (y): a :grinning:",
        "ends with (",
        "ends with :",
        "ends with (T",
        "==mark== (TM)",
        "a: b (c) d=e",
        ":\u00e9: and :t-rex:",
        "x&quot;",
        "(",
        ":",
        "=",
    };
    for (const char* text : texts) {
        std::string rewritten;
        const RunRewrite run = rewrite_run(text, rewritten);
        const std::optional<std::string> expected = rewritten_text(text);
        EXPECT_EQ(run.rewritten, expected.has_value()) << text;
        if (expected) {
            EXPECT_EQ(rewritten, *expected) << text;
        }
        // The flag may be true without need but must not miss a real "=", so only that direction
        // is checked in the loop. The last check pins one text for which it has to be false.
        if (std::string_view(text).find('=') != std::string_view::npos) {
            EXPECT_TRUE(run.may_hold_equals) << text;
        }
    }
    std::string rewritten;
    EXPECT_FALSE(rewrite_run("no marks (here): at all", rewritten).may_hold_equals);
}

}  // namespace
}  // namespace vantle_markdown
