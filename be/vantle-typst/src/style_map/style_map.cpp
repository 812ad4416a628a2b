/*
 * Maps inline CSS to values that can be written into Typst code. from_ext walks the declarations
 * of a style attribute and hands each value to the colour or length converter; lengths end in
 * parse_num, which decides what counts as a usable number. A value that cannot be converted yields
 * none instead of an error, so one bad colour or length does not spoil the rest of the style.
 */
#include "style_map/style_map.hpp"

#include "base/css/color.hpp"
#include "base/css/declarations.hpp"
#include "base/text/case.hpp"
#include "base/text/white_space.hpp"
#include "md_ast/ext_attrs.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace vantle_typst::style_map {

namespace {

std::optional<std::string> with_unit(std::string_view number, std::string_view unit) {
    auto n = parse_num(number);
    if (!n) return std::nullopt;
    return *n + std::string(unit);
}

}  // namespace

std::optional<std::string> parse_num(std::string_view text) {
    text = base::text::trim(text);
    // from_chars does not accept a leading plus, so one is removed; "+-5" and "++5" keep theirs
    // and fail to parse.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    float value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text, so "12abc" is refused.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    // from_chars also reads "inf" and "nan", which are caught here.
    if (!std::isfinite(value) || value <= 0.0f) return std::nullopt;
    const float rounded = std::round(value);
    // 2.99995 gives "3", while 1.5 is first printed as "1.5000" and then loses its zeros.
    if (std::fabs(value - rounded) < 0.0001f) return fmt::format("{:.0f}", rounded);
    std::string out = fmt::format("{:.4f}", value);
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

std::optional<std::string> css_length_to_typst(std::string_view text) {
    text = base::text::trim(text);
    if (text.empty()) return std::nullopt;
    const std::string lower = base::text::ascii_lowercase(text);
    const std::string_view t(lower);
    // Has to be tested before "em": "2rem" also ends in "em", which would leave "2r" and fail to
    // parse.
    if (t.ends_with("rem")) return with_unit(t.substr(0, t.size() - 3), "em");
    if (t.ends_with("px")) return with_unit(t.substr(0, t.size() - 2), "pt");
    for (std::string_view unit : {"pt", "em", "mm", "cm", "in"})
        if (t.ends_with(unit)) return with_unit(t.substr(0, t.size() - unit.size()), unit);
    if (t.ends_with("%")) return with_unit(t.substr(0, t.size() - 1), "%");
    // A keyword such as "auto" also gets here and yields none, since it is not a number.
    return with_unit(t, "pt");
}

std::optional<std::string> css_color_to_typst_hex(std::string_view text) {
    auto color = base::css::parse_color(text);
    if (!color) return std::nullopt;
    const base::css::ColorBytes bytes = color->bytes();
    std::string out = "#" + base::css::hex_rgb(bytes, false);
    // Alpha is written as two hexadecimal digits, so a byte of 128 appends "80".
    if (bytes.a != 255) out += fmt::format("{:02x}", bytes.a);
    return out;
}

// Later declarations overwrite earlier ones, but a colour or length that does not convert leaves
// the earlier value standing. For "width: 50%; width: auto" the width stays "50%".
MappedStyle MappedStyle::from_ext(const md_ast::ext_attrs::ExtAttrs* ext) {
    MappedStyle style;
    if (!ext) return style;
    const auto found = ext->attrs.find("style");
    if (found == ext->attrs.end()) return style;
    for (const auto& d : base::css::split_declarations(found->second)) {
        if (d.property == "color") {
            if (auto c = css_color_to_typst_hex(d.value)) style.text_color = std::move(c);
        } else if (d.property == "background" || d.property == "background-color") {
            if (auto c = css_color_to_typst_hex(d.value)) style.background_color = std::move(c);
        } else if (d.property == "width") {
            if (auto l = css_length_to_typst(d.value)) style.width = std::move(l);
        } else if (d.property == "height") {
            if (auto l = css_length_to_typst(d.value)) style.height = std::move(l);
        } else if (d.property == "text-align") {
            // Unlike the lengths, an unknown alignment clears the one set before. "start" and
            // "end" map to fixed sides, as in left-to-right text.
            const std::string v = base::text::ascii_lowercase(d.value);
            if (v == "left" || v == "start")
                style.alignment = "left";
            else if (v == "right" || v == "end")
                style.alignment = "right";
            else if (v == "center")
                style.alignment = "center";
            else
                style.alignment.reset();
        } else if (d.property == "text-decoration") {
            if (base::text::ascii_lowercase(d.value).find("underline") != std::string::npos) style.underline = true;
        }
    }
    return style;
}

}  // namespace vantle_typst::style_map
