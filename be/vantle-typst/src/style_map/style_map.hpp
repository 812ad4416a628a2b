#pragma once
// The style of an attribute group, mapped for Typst: colours as hexadecimal text for `rgb`,
// lengths as Typst lengths, alignment, underline, and the card function the walker may add.

#include <optional>
#include <string>
#include <string_view>

namespace md_ast::ext_attrs {
struct ExtAttrs;
}

namespace vantle_typst::style_map {

struct MappedStyle {
    std::optional<std::string> text_color;        // "#rrggbb" or "#rrggbbaa"
    std::optional<std::string> background_color;  // the same form
    std::optional<std::string> width;             // "50%", "12pt", "2em", ...
    std::optional<std::string> height;
    std::optional<std::string> alignment;  // "left", "center" or "right"
    bool underline = false;
    std::optional<std::string> card_function;  // set by the walker, never by from_ext

    // The declarations of the group's "style" attribute, applied in order; no group or no
    // "style" gives the default.
    static MappedStyle from_ext(const md_ast::ext_attrs::ExtAttrs* ext);

    friend bool operator==(const MappedStyle&, const MappedStyle&) = default;
};

// A CSS length as a Typst length: rem counts as em, px as pt, pt/em/mm/cm/in/% stay, a bare
// number is points; none when the number is not positive or does not parse.
std::optional<std::string> css_length_to_typst(std::string_view text);

// A CSS colour as "#rrggbb", or "#rrggbbaa" when not opaque; none when it does not parse.
std::optional<std::string> css_color_to_typst_hex(std::string_view text);

// A positive number as the integer when within 0.0001 of it, else with at most four decimals
// ("1.5", "0.3333"); none for what does not parse, zero, negatives and non-finite values.
std::optional<std::string> parse_num(std::string_view text);

}  // namespace vantle_typst::style_map
