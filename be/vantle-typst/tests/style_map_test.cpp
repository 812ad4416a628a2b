/*
 * Pins how CSS text becomes Typst values: whole style attributes, single lengths, numbers and
 * colours, plus the choice of a card function from a block's classes. The tables pair an input
 * with the exact text expected, and std::nullopt marks input that must give no value. Where whole
 * MappedStyle objects are compared, the check also covers fields that must stay unset.
 */
#include "style_map/style_map.hpp"
#include "card/emit.hpp"

#include "md_ast/ext_attrs.hpp"

#include <gtest/gtest.h>

using namespace vantle_typst::style_map;
using vantle_typst::card::emit::theme_fn_for_classes;

namespace {

MappedStyle style_of(std::string css) {
    md_ast::ext_attrs::ExtAttrs ext;
    ext.attrs["style"] = std::move(css);
    return MappedStyle::from_ext(&ext);
}

}  // namespace

TEST(StyleMap, Declarations) {
    // Property names and keywords ignore case, the empty declaration between ";;" is skipped, 12px
    // keeps its number as 12pt, and END maps to right.
    MappedStyle first;
    first.text_color = "#ff0000";
    first.width = "12pt";
    first.alignment = "right";
    EXPECT_EQ(style_of("color: red; WIDTH: 12px;;text-align:END"), first);

    // A later value without a mapping clears the alignment, unlike colour and width below, where
    // "nonsense" and "auto" leave the earlier value standing. Likewise "none" does not undo an
    // underline.
    EXPECT_EQ(style_of("text-align: center; text-align: justify").alignment, std::nullopt);
    EXPECT_EQ(style_of("text-align: Start").alignment, "left");
    EXPECT_TRUE(style_of("text-decoration: underline dotted; text-decoration: none").underline);
    EXPECT_EQ(style_of("color: transparent").text_color, "#00000000");
    EXPECT_EQ(style_of("color: #336699; color: nonsense").text_color, "#336699");
    // Alpha becomes a byte: 0.5 * 255 = 127.5, rounded to 128, which is 80 in hex.
    EXPECT_EQ(style_of("background: rgba(0, 0, 0, 0.5)").background_color, "#00000080");
    EXPECT_EQ(style_of("background-color: hsl(120, 100%, 50%)").background_color, "#00ff00");
    // A declaration without a colon or without a value is dropped, and the rest of the list still
    // counts.
    EXPECT_EQ(style_of("color red; width:; height: 2em"), style_of("height: 2em"));
    EXPECT_EQ(style_of("height: 2em").height, "2em");
    EXPECT_EQ(style_of("width: 2rem; width: auto").width, "2em");

    md_ast::ext_attrs::ExtAttrs no_style;
    no_style.attrs["id"] = "x";
    EXPECT_EQ(MappedStyle::from_ext(&no_style), MappedStyle{});
    EXPECT_EQ(MappedStyle::from_ext(nullptr), MappedStyle{});
}

TEST(StyleMap, Lengths) {
    // rem becomes em, while px and bare numbers become pt with the number unchanged. Four decimals
    // are kept and trailing zeros dropped: 12.00004 rounds to 12.0000 and prints as 12. Zero,
    // negative sizes, keywords and viewport units give nothing.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"2rem", "2em"},       {"1.5", "1.5pt"},           {"12 px", "12pt"},      {"12PX", "12pt"},
        {"0", std::nullopt},   {"-3px", std::nullopt},     {"auto", std::nullopt}, {"10vw", std::nullopt},
        {"0px", std::nullopt}, {"33.333333%", "33.3333%"}, {"12.00004mm", "12mm"}, {"3in", "3in"},
        {" 4cm ", "4cm"},      {"", std::nullopt},         {"em", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(css_length_to_typst(in), out) << in;
}

TEST(StyleMap, Numbers) {
    // "inf" and "nan" are valid to common float parsers, so they need their own refusal. 1.99999
    // rounds to 2.0000 and prints as 2.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"12", "12"},          {"1.5", "1.5"},      {"0.33333", "0.3333"}, {" 2.50 ", "2.5"},
        {"1e2", "100"},        {"0", std::nullopt}, {"-1", std::nullopt},  {"inf", std::nullopt},
        {"nan", std::nullopt}, {"x", std::nullopt}, {"1.99999", "2"},      {"+3", "3"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(parse_num(in), out) << in;
}

TEST(StyleMap, Colours) {
    // Short forms double their digits, so #0f08 becomes 00 ff 00 88. The alpha pair is left out
    // for the opaque results that had none in the input.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"red", "#ff0000"},
        {"#FFF", "#ffffff"},
        {"#0f08", "#00ff0088"},
        {"#12345678", "#12345678"},
        {"rgb(255 0 0 / 50%)", "#ff000080"},
        {"hwb(0 0% 0%)", "#ff0000"},
        {"transparent", "#00000000"},
        {"#zz", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(css_color_to_typst_hex(in), out) << in;
}

TEST(CardFunctions, FirstNamingClassDecides) {
    using Classes = md_ast::ext_attrs::WordList;
    // Classes are tried in order without regard to case: "x" names no function, so "TIP" after it
    // decides. A plain "card" names none either.
    const std::pair<Classes, std::optional<std::string>> cases[] = {
        {{"Note", "tip"}, "card-note"},     {{"x", "TIP"}, "card-tip"},        {{"page-break"}, "card-page-break"},
        {{"PageBreak"}, "card-page-break"}, {{"cover"}, "card-cover"},         {{"quote"}, "card-quote"},
        {{"shicai"}, "card-shicai"},        {{"other", "card"}, std::nullopt}, {{}, std::nullopt},
    };
    for (const auto& [classes, fn] : cases) EXPECT_EQ(theme_fn_for_classes(classes), fn);
}
