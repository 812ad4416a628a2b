/*
 * Reads the CSS of a style attribute into a MappedStyle. from_ext finds the attribute,
 * parse_style_attr goes through its declarations in order, and the helpers convert each value.
 * Values that cannot be converted are mostly dropped without an error, and unknown properties are
 * ignored. merge_into then lets one style override another field by field.
 */
#include "style_map.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "base/css/color.hpp"
#include "base/css/declarations.hpp"
#include "base/text/case.hpp"
#include "base/text/white_space.hpp"

namespace vantle_docx::style_map {

namespace {

constexpr std::array<std::string_view, 16> kHighlightNames{
    "black",    "blue",     "cyan",      "green",       "magenta", "red",        "yellow",   "white",
    "darkBlue", "darkCyan", "darkGreen", "darkMagenta", "darkRed", "darkYellow", "darkGray", "lightGray",
};

std::optional<std::string> color_hex(std::string_view value) {
    auto color = base::css::parse_color(value);
    if (!color) return std::nullopt;
    return base::css::hex_rgb(color->bytes(), true);
}

// Names are tried before colours, so "DARKBLUE" becomes the highlight name "darkBlue" and not a
// hexadecimal value. Text that is neither is kept in lower case without its leading "#" signs:
// "##Foo" gives "foo", and "#" alone gives an empty string.
std::string highlight_of(std::string_view value) {
    auto v = base::text::trim(value);
    for (auto name : kHighlightNames)
        if (base::text::eq_ignore_ascii_case(v, name)) return std::string(name);
    if (auto hex = color_hex(v)) return *hex;
    auto lower = base::text::ascii_lowercase(v);
    return lower.substr(std::min(lower.find_first_not_of('#'), lower.size()));
}

std::optional<Alignment> alignment_of(std::string_view value) {
    auto v = base::text::ascii_lowercase(value);
    // "start" and "end" become left and right whatever the text direction.
    if (v == "left" || v == "start") return Alignment::Left;
    if (v == "right" || v == "end") return Alignment::Right;
    if (v == "center") return Alignment::Center;
    if (v == "justify") return Alignment::Both;
    return std::nullopt;
}

std::optional<float> parse_f32(std::string_view text) {
    // from_chars takes no leading "+", so it is removed here, except before "-", which keeps "+-5"
    // from being read as -5.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    float value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number; "12abc" gives nothing instead of 12.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::uint32_t to_pixels(double value) {
    // from_chars also accepts "nan" and "inf". NaN becomes 1 here and infinity the largest 32-bit
    // value; zero and negative lengths become 1.
    if (std::isnan(value)) return 1;
    return static_cast<std::uint32_t>(std::clamp(std::round(value), 1.0, 4294967295.0));
}

}  // namespace

std::string_view alignment_value(Alignment alignment) {
    switch (alignment) {
        case Alignment::Left: return "left";
        case Alignment::Right: return "right";
        case Alignment::Center: return "center";
        case Alignment::Both: return "both";
    }
    // Reached only by a value outside the enumeration.
    return "left";
}

bool is_highlight_name(std::string_view text) {
    for (auto name : kHighlightNames)
        if (text == name) return true;
    return false;
}

std::optional<std::uint32_t> css_length_to_px(std::string_view text) {
    auto lower = base::text::ascii_lowercase(base::text::trim(text));
    std::string_view s = lower;
    double factor = 1;
    if (s.ends_with("px")) {
        s.remove_suffix(2);
    } else if (s.ends_with("rem")) {
        s.remove_suffix(3);
        factor = 16;
    } else if (s.ends_with("em")) {
        s.remove_suffix(2);
        factor = 16;
    }
    // Trimmed again for a space before the unit, as in "10 px".
    auto number = parse_f32(base::text::trim(s));
    if (!number) return std::nullopt;
    return to_pixels(static_cast<double>(*number) * factor);
}

// Later declarations win over earlier ones. An unreadable colour or length leaves the earlier
// value in place, whereas an unknown text-align clears it.
MappedStyle parse_style_attr(std::string_view text) {
    MappedStyle style;
    for (const auto& d : base::css::split_declarations(text)) {
        if (d.property == "color") {
            if (auto hex = color_hex(d.value)) style.color = std::move(hex);
        } else if (d.property == "width") {
            if (auto px = css_length_to_px(d.value)) style.width = px;
        } else if (d.property == "height") {
            if (auto px = css_length_to_px(d.value)) style.height = px;
        } else if (d.property == "background" || d.property == "background-color") {
            style.highlight = highlight_of(d.value);
        } else if (d.property == "text-align") {
            style.alignment = alignment_of(d.value);
        } else if (d.property == "text-decoration") {
            // A search, so "underline dotted" counts too; a later "none" does not take the
            // underline away.
            if (base::text::ascii_lowercase(d.value).find("underline") != std::string::npos) style.underline = true;
        }
    }
    return style;
}

MappedStyle MappedStyle::from_ext(const md_ast::ext_attrs::ExtAttrs* ext) {
    if (!ext) return {};
    auto it = ext->attrs.find("style");
    if (it == ext->attrs.end()) return {};
    return parse_style_attr(it->second);
}

void MappedStyle::merge_into(MappedStyle& target) const {
    if (color) target.color = color;
    if (highlight) target.highlight = highlight;
    if (width) target.width = width;
    if (height) target.height = height;
    if (alignment) target.alignment = alignment;
    if (underline) target.underline = true;
}

}  // namespace vantle_docx::style_map
