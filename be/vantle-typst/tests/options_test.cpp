/*
 * Pins how PDF options become a concrete page and how bad ones are refused. Table rows go through
 * resolve_page, which gives either a geometry in millimetres or one error; two smaller tables fix
 * the error texts and the accepted preset names. The numbers sit on both sides of the limits, so
 * moving a limit shows up as a failed row.
 */
#include "vantle_typst/options.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace vantle_typst::options;

namespace {

struct Geometry {
    std::uint16_t width, height, margin;
};

// A row sets either geometry or error. The loop looks at error first and otherwise dereferences
// geometry, so a row with neither would be undefined behaviour.
struct PageCase {
    std::string name;
    PdfRenderOptions options;
    std::optional<Geometry> geometry;
    std::optional<PageError> error;
};

PdfRenderOptions custom(std::uint16_t w, std::uint16_t h) {
    PdfRenderOptions o;
    o.page_preset = PagePreset::Custom;
    o.page_width_mm = w;
    o.page_height_mm = h;
    return o;
}

// Takes the options by value and returns the changed copy, so the shared bases a4, phone and a5
// stay as they are from row to row.
template <class F>
PdfRenderOptions with(PdfRenderOptions o, F change) {
    change(o);
    return o;
}

}  // namespace

TEST(PdfOptions, ResolvePageTable) {
    const PdfRenderOptions a4;
    PdfRenderOptions phone;
    phone.page_preset = PagePreset::Phone;
    PdfRenderOptions a5;
    a5.page_preset = PagePreset::A5;
    // With no margin given it is a tenth of the width after turning, rounded and held between 8
    // and 25: 108 gives 11, and A4 turned to 297 gives 25 instead of 30. Given margins are held to
    // the same range, so 0 becomes 8. Phone leaves 108 - 2 * 11 = 86 mm, or 43 for each of two
    // columns, which is enough; three columns get under 29 and are refused.
    const PageCase cases[] = {
        {"defaults", a4, Geometry{210, 297, 21}, {}},
        {"phone", phone, Geometry{108, 192, 11}, {}},
        {"phone two columns", with(phone, [](auto& o) { o.columns = 2; }), Geometry{108, 192, 11}, {}},
        {"phone three columns", with(phone, [](auto& o) { o.columns = 3; }), {}, PageError::ContentTooNarrow},
        {"a5 three columns", with(a5, [](auto& o) { o.columns = 3; }), {}, PageError::ContentTooNarrow},
        {"a5 landscape three columns",
         with(a5, [](auto& o) { o.columns = 3, o.landscape = true; }),
         Geometry{210, 148, 21},
         {}},
        {"a4 landscape", with(a4, [](auto& o) { o.landscape = true; }), Geometry{297, 210, 25}, {}},
        {"margin 3", with(a4, [](auto& o) { o.margin_mm = 3; }), Geometry{210, 297, 8}, {}},
        {"margin 40", with(a4, [](auto& o) { o.margin_mm = 40; }), Geometry{210, 297, 25}, {}},
        {"margin 0", with(a4, [](auto& o) { o.margin_mm = 0; }), Geometry{210, 297, 8}, {}},
        {"custom 80x240", custom(80, 240), Geometry{80, 240, 8}, {}},
        {"custom 81x249", custom(81, 249), Geometry{81, 249, 8}, {}},
        {"custom 80x250", custom(80, 250), {}, PageError::BadAspect},
        {"custom 160x80", custom(160, 80), Geometry{160, 80, 16}, {}},
        {"custom 161x80", custom(161, 80), {}, PageError::BadAspect},
        {"custom 420x594 landscape",
         with(custom(420, 594), [](auto& o) { o.landscape = true; }),
         Geometry{594, 420, 25},
         {}},
        {"custom 80x80", custom(80, 80), Geometry{80, 80, 8}, {}},
        {"custom 80x80 margin 25",
         with(custom(80, 80), [](auto& o) { o.margin_mm = 25; }),
         {},
         PageError::ContentTooNarrow},
        {"custom width only",
         with(custom(100, 100), [](auto& o) { o.page_height_mm.reset(); }),
         {},
         PageError::CustomSizeMissing},
        {"custom height 600", custom(100, 600), {}, PageError::OutOfRange},
        {"custom fields ignored by a4", with(a4, [](auto& o) { o.page_width_mm = 1; }), Geometry{210, 297, 21}, {}},
        {"columns 0 and font 7",
         with(a4, [](auto& o) { o.columns = 0, o.font_size = 7; }),
         {},
         PageError::InvalidColumns},
        {"columns 4 and font 7",
         with(a4, [](auto& o) { o.columns = 4, o.font_size = 7; }),
         {},
         PageError::InvalidColumns},
        {"font 7", with(a4, [](auto& o) { o.font_size = 7; }), {}, PageError::InvalidFontSize},
        {"font 18", with(a4, [](auto& o) { o.font_size = 18; }), Geometry{210, 297, 21}, {}},
    };
    for (const auto& c : cases) {
        const auto got = resolve_page(c.options);
        if (c.error) {
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_EQ(got.error(), *c.error) << c.name;
            // An error row has no geometry, so the checks below must not run for it.
            continue;
        }
        ASSERT_TRUE(got.has_value()) << c.name << ": " << page_error_name(got.error());
        EXPECT_EQ(got->width_mm, c.geometry->width) << c.name;
        EXPECT_EQ(got->height_mm, c.geometry->height) << c.name;
        EXPECT_EQ(got->margin_mm, c.geometry->margin) << c.name;
        // Columns and landscape are compared with the input, because they must pass through
        // unchanged; the turn itself shows in the swapped width and height.
        EXPECT_EQ(got->columns, c.options.columns) << c.name;
        EXPECT_EQ(got->landscape, c.options.landscape) << c.name;
    }
}

TEST(PdfOptions, PageErrorTexts) {
    const std::pair<PageError, std::string> cases[] = {
        {PageError::OutOfRange, "page size out of allowed range"},
        {PageError::BadAspect, "page aspect ratio must be between 0.5 and 3.0"},
        {PageError::ContentTooNarrow, "content area too narrow after margins"},
        {PageError::CustomSizeMissing, "custom page requires width and height"},
        {PageError::InvalidColumns, "columns must be between 1 and 3"},
        {PageError::InvalidFontSize, "font_size must be between 8 and 18 pt"},
    };
    // The texts are compared whole, since the PDF export returns such a message unchanged as its
    // own error.
    for (const auto& [error, text] : cases) EXPECT_EQ(page_error_message(error), text);
    EXPECT_EQ(page_error_name(PageError::BadAspect), "BadAspect");
}

TEST(PdfOptions, PresetNames) {
    // Case is ignored, and dash and underscore are equal in the phone name. Spaces around a name
    // are not trimmed, and an unknown or empty name gives nothing instead of falling back to A4.
    const std::pair<std::string, std::optional<PagePreset>> cases[] = {
        {"A4", PagePreset::A4},
        {"a5", PagePreset::A5},
        {"Phone_Portrait", PagePreset::Phone},
        {"phone-portrait", PagePreset::Phone},
        {"PHONE", PagePreset::Phone},
        {"CUSTOM", PagePreset::Custom},
        {" a4", std::nullopt},
        {"letter", std::nullopt},
        {"", std::nullopt},
        {"a4 ", std::nullopt},
    };
    for (const auto& [name, preset] : cases) EXPECT_EQ(parse_page_preset(name), preset) << name;
}
