#include "text_transform.hpp"

#include <gtest/gtest.h>

namespace vantle_markdown {
namespace {

TEST(TextTransform, SymbolsAndShortcodes) {
    struct Case {
        const char* in;
        const char* out;
    };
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

}  // namespace
}  // namespace vantle_markdown
