#include "style_map.hpp"

#include <gtest/gtest.h>

namespace {

using vantle_docx::style_map::Alignment;
using vantle_docx::style_map::css_length_to_px;
using vantle_docx::style_map::MappedStyle;
using vantle_docx::style_map::parse_style_attr;

TEST(DocxStyleMap, Colours) {
    struct Case {
        const char* style;
        std::optional<std::string> color;
    } cases[] = {
        {"color: #0563c1", "0563C1"},
        {"color: rgba(255,0,0,0.5)", "FF0000"},
        {"color: nonsense", std::nullopt},
        {"color: red; color: nonsense", "FF0000"},
        {"COLOR : hsl(120, 100%, 25%)", "008000"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_style_attr(c.style).color, c.color) << c.style;
}

TEST(DocxStyleMap, Highlights) {
    struct Case {
        const char* style;
        const char* highlight;
    } cases[] = {
        {"background: yellow", "yellow"},
        {"background: YELLOW", "yellow"},
        {"background-color: DarkBlue", "darkBlue"},
        {"background: lightgray", "lightGray"},
        {"background: #ff0", "FFFF00"},
        {"background: #ff0000", "FF0000"},
        {"background: orange", "FFA500"},
        {"background: #zz", "zz"},
        {"background: ##Foo Bar", "foo bar"},
        {"background: #", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_style_attr(c.style).highlight, c.highlight) << c.style;
    EXPECT_FALSE(parse_style_attr("color: red").highlight.has_value());
}

TEST(DocxStyleMap, Lengths) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> px;
    } cases[] = {
        {"200px", 200},
        {"2em", 32},
        {"2rem", 32},
        {" 2 REM ", 32},
        {"0.4px", 1},
        {"-3px", 1},
        {"7", 7},
        {"2.5px", 3},
        {"12pt", std::nullopt},
        {"50%", std::nullopt},
        {"auto", std::nullopt},
        {"", std::nullopt},
        {"1e10", 4294967295u},
    };
    for (const auto& c : cases) EXPECT_EQ(css_length_to_px(c.text), c.px) << c.text;
    auto s = parse_style_attr("width: 200px; height: 12pt; height: 2em");
    EXPECT_EQ(s.width, 200u);
    EXPECT_EQ(s.height, 32u);
}

TEST(DocxStyleMap, AlignmentAndUnderline) {
    EXPECT_EQ(parse_style_attr("text-align: Justify").alignment, Alignment::Both);
    EXPECT_EQ(parse_style_attr("text-align: end").alignment, Alignment::Right);
    EXPECT_EQ(parse_style_attr("text-align:START").alignment, Alignment::Left);
    EXPECT_FALSE(parse_style_attr("text-align: center; text-align: middle").alignment.has_value());
    EXPECT_TRUE(parse_style_attr("text-decoration: Underline dotted").underline);
    EXPECT_TRUE(parse_style_attr("text-decoration: underline; text-decoration: none").underline);
    auto s = parse_style_attr("color: red; WIDTH: 12px;;text-align:END; bare; height:");
    EXPECT_EQ(s.color, "FF0000");
    EXPECT_EQ(s.width, 12u);
    EXPECT_EQ(s.alignment, Alignment::Right);
    EXPECT_FALSE(s.height.has_value());
}

TEST(DocxStyleMap, FromExtAndMerge) {
    EXPECT_EQ(MappedStyle::from_ext(nullptr), MappedStyle{});
    md_ast::ext_attrs::ExtAttrs ext;
    ext.classes = {"note"};
    EXPECT_EQ(MappedStyle::from_ext(&ext), MappedStyle{});
    ext.attrs["style"] = "color: #FF0000";
    auto section = MappedStyle::from_ext(&ext);
    auto inherited = parse_style_attr("text-decoration: underline; color: blue; background: red");
    section.merge_into(inherited);
    EXPECT_TRUE(inherited.underline);
    EXPECT_EQ(inherited.color, "FF0000");
    EXPECT_EQ(inherited.highlight, "red");
    MappedStyle plain;
    parse_style_attr("text-decoration: underline").merge_into(plain);
    MappedStyle{}.merge_into(plain);
    EXPECT_TRUE(plain.underline);
}

}  // namespace
