/*
 * Checks the two CSS parsers from outside: declaration lists by their resulting pairs, and colours
 * by the bytes they end up as, which covers parsing, conversion and rounding together. Refused
 * colour texts have their own list.
 */
#include <gtest/gtest.h>

#include "base/css/color.hpp"
#include "base/css/declarations.hpp"

namespace {

using base::css::parse_color;
using base::css::split_declarations;

TEST(CssDeclarations, SplitsTrimsAndSkips) {
    // Seven pieces, of which the empty one, "bare" and "empty:" are dropped, leaving four. "a:b:c"
    // is cut at its first colon only.
    auto d = split_declarations(" color: red; WIDTH: 12px;;text-align:END ; bare; empty:  ;a:b:c;");
    // The entries are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].property, "color");
    EXPECT_EQ(d[0].value, "red");
    EXPECT_EQ(d[1].property, "width");
    EXPECT_EQ(d[1].value, "12px");
    EXPECT_EQ(d[2].property, "text-align");
    EXPECT_EQ(d[2].value, "END");
    EXPECT_EQ(d[3].property, "a");
    EXPECT_EQ(d[3].value, "b:c");
    EXPECT_TRUE(split_declarations("").empty());
    EXPECT_TRUE(split_declarations(" ; ;").empty());
}

TEST(CssColor, NotationsToBytes) {
    // Expected values follow from the rounding: 25% alpha is 63.75 + 0.5, cut to 64; the channel
    // 12.5 becomes 13, hex 0d; and the short alpha digit 8 becomes 136.
    struct Case {
        const char* text;
        const char* rgb;
        int alpha;
    } cases[] = {
        {"red", "ff0000", 255},
        {"  RebeccaPurple ", "663399", 255},
        {"transparent", "000000", 0},
        {"#ff0", "ffff00", 255},
        {"#FF08", "ffff00", 136},
        {"#0563c1", "0563c1", 255},
        {"#00000080", "000000", 128},
        {"rgb(255,0,0)", "ff0000", 255},
        {"rgba(255, 0, 0, 0.5)", "ff0000", 128},
        {"rgb(100% 50% 0% / 25%)", "ff8000", 64},
        {"rgb(300, -5, 12.5)", "ff000d", 255},
        {"RGBA(0 0 255)", "0000ff", 255},
        {"hsl(120, 100%, 50%)", "00ff00", 255},
        {"hsla(240deg 100% 50% / 0.5)", "0000ff", 128},
        {"hsl(0.5turn, 100%, 25%)", "008080", 255},
        {"hsl(-120, 100%, 50%)", "0000ff", 255},
        {"hwb(0 0% 0%)", "ff0000", 255},
        {"hwb(120 20% 20%)", "33cc33", 255},
        {"hwb(0 60% 60%)", "808080", 255},
    };
    for (const auto& c : cases) {
        auto color = parse_color(c.text);
        ASSERT_TRUE(color.has_value()) << c.text;
        auto bytes = color->bytes();
        EXPECT_EQ(base::css::hex_rgb(bytes, false), c.rgb) << c.text;
        EXPECT_EQ(bytes.a, c.alpha) << c.text;
    }
}

TEST(CssColor, RefusesWhatIsNoColour) {
    // The texts fail at different stages: "#12345" on its length, "rgb(1,2,3" on the missing
    // bracket, "1px" on a unit that is no angle, and "nan" although it reads as a number.
    for (const char* text : {"", "nonsense", "#", "#zz", "#12345", "#1234567", "rgb(1,2)", "rgb(1,2,3,4,5)",
                             "rgb(1 2 3 4)", "rgb(1 2 / 3)", "rgb(1,,3)", "rgb(1,2,3", "hsl(1px,2%,3%)", "rgb(1em,2,3)",
                             "rgb(nan,2,3)", "lab(50% 40 59)", "redx"})
        EXPECT_FALSE(parse_color(text).has_value()) << text;
}

TEST(CssColor, HexCase) {
    EXPECT_EQ(base::css::hex_rgb({0x05, 0x63, 0xc1, 255}, true), "0563C1");
    EXPECT_EQ(base::css::hex_rgb({0x05, 0x63, 0xc1, 255}, false), "0563c1");
}

}  // namespace
