/*
 * Fills a new document with the look shared by exports: the default run size and spacing, then the
 * styles, then the list definitions. The small helpers build the values, and apply_doc_defaults
 * appends them in a fixed order, with Normal ahead of the headings and footnote text that refer to
 * it. It only appends, so a second call on the same document would add each style and numbering
 * again.
 */
#include "doc_styles.hpp"

#include <array>

namespace vantle_docx::doc_styles {

namespace {

using writer::AbstractNumbering;
using writer::Level;
using writer::RunProps;
using writer::Spacing;
using writer::Style;

// Sizes are in half-points and spacings in twentieths of a point, the units of WordprocessingML.
struct HeadingLook {
    std::uint32_t size, before, after;
};
// Index 0 is heading 1. The sizes run from 24 pt down to 11 pt, so heading 6 is smaller than the
// 12 pt body text.
constexpr std::array<HeadingLook, 6> kHeadings{{
    {48, 360, 200},
    {36, 280, 160},
    {30, 240, 120},
    {26, 200, 100},
    {24, 200, 100},
    {22, 160, 80},
}};

RunProps run_look(std::optional<std::uint32_t> size, bool bold = false, std::optional<std::string> color = {}) {
    RunProps props;
    props.size = size;
    props.bold = bold;
    props.color = std::move(color);
    return props;
}

// With the "auto" rule a line is 240 units, so 276 means 1.15 lines. An empty `before` leaves that
// spacing unset instead of writing zero.
Spacing body_spacing(std::optional<std::uint32_t> before, std::uint32_t after) {
    return Spacing{before, after, 276, "auto"};
}

// "%1." for the first level: its number and a full stop.
std::string decimal_level_text(std::uint32_t level) {
    std::string text(1, '%');
    text += std::to_string(level);
    text += '.';
    return text;
}

AbstractNumbering abstract_numbering(std::uint32_t id, bool bullet) {
    static constexpr std::array<const char*, 3> kBullets{"\u25CF", "\u25CB", "\u25A0"};
    AbstractNumbering a{id, {}};
    // WordprocessingML lists have nine levels, with indexes from 0 to 8.
    for (std::uint32_t n = 0; n <= 8; ++n) {
        Level level;
        level.index = n;
        level.start = 1;
        level.format = bullet ? "bullet" : "decimal";
        // The three bullets repeat, so level 3 has the same one as level 0. Indexes start at 0 but
        // "%n" placeholders at 1: index 2 gives "%3.", which shows that level's own number without
        // its parents'.
        level.text = bullet ? std::string(kBullets[n % 3]) : decimal_level_text(n + 1);
        level.justification = "left";
        // The first level stands at 660 instead of 420, so that its marker, which hangs 420 to the
        // left, starts at 240 and not at the margin. Deeper levels follow the formula: 840, 1260,
        // up to 3780.
        level.indent_left = n == 0 ? 660 : 420 * (n + 1);
        level.indent_hanging = 420;
        a.levels.push_back(std::move(level));
    }
    return a;
}

}  // namespace

void apply_doc_defaults(writer::Document& doc) {
    doc.defaults.run_size = 24;
    doc.defaults.spacing = body_spacing(std::nullopt, 160);

    doc.styles.push_back(
        Style{"Normal", "paragraph", "Normal", std::nullopt, run_look(24), body_spacing(std::nullopt, 160)});
    for (std::uint32_t level = 1; level <= 6; ++level) {
        // Levels count from 1 and the table from 0: level 3 reads entry 2, 15 pt with 240 before
        // and 120 after.
        const auto& look = kHeadings[level - 1];
        doc.styles.push_back(Style{"Heading" + std::to_string(level), "paragraph", "Heading " + std::to_string(level),
                                   "Normal", run_look(look.size, true), body_spacing(look.before, look.after)});
    }
    doc.styles.push_back(Style{"FootnoteReference", "character", "footnote reference", std::nullopt,
                               [] {
                                   RunProps props;
                                   props.vert_align = "superscript";
                                   return props;
                               }(),
                               std::nullopt});
    doc.styles.push_back(
        Style{"FootnoteText", "paragraph", "footnote text", "Normal", run_look(19, false, "666666"), std::nullopt});
    doc.styles.push_back(Style{"Hyperlink", "character", "Hyperlink", std::nullopt,
                               [] {
                                   RunProps props;
                                   props.underline = "single";
                                   props.color = "0563C1";
                                   return props;
                               }(),
                               std::nullopt});
    doc.styles.push_back(Style{std::string(kCodeStyle), "character", std::string(kCodeStyle), std::nullopt,
                               [] {
                                   RunProps props;
                                   props.font = "Courier New";
                                   props.size = 20;
                                   props.shading = writer::Shading{"clear", "auto", "F5F5F5"};
                                   return props;
                               }(),
                               std::nullopt});

    // An instance points to its abstract numbering by id, so the ids here must match the
    // constants. Only bullets get an instance at this point.
    doc.abstract_numberings.push_back(abstract_numbering(kBulletAbstract, true));
    doc.abstract_numberings.push_back(abstract_numbering(kDecimalAbstract, false));
    doc.numbering_instances.push_back({kBulletNumbering, kBulletAbstract, {}});
}

}  // namespace vantle_docx::doc_styles
