#pragma once
// The "style" attribute of an attribute group as DOCX-ready values: colours as upper-case
// hexadecimal, backgrounds as highlights, lengths as pixels.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "md_ast/ext_attrs.hpp"

namespace vantle_docx::style_map {

enum class Alignment : std::uint8_t { Left, Right, Center, Both };

// The paragraph justification value: "left", "right", "center" or "both".
std::string_view alignment_value(Alignment alignment);

struct MappedStyle {
    std::optional<std::string> color;      // "RRGGBB"
    std::optional<std::string> highlight;  // a highlight name, "RRGGBB" or other text
    std::optional<std::uint32_t> width;    // pixels, at least 1
    std::optional<std::uint32_t> height;
    bool underline = false;
    std::optional<Alignment> alignment;

    // No group, or a group without a "style" attribute, gives the empty style.
    static MappedStyle from_ext(const md_ast::ext_attrs::ExtAttrs* ext);

    // Lays the present fields over `target`; underline is set, never cleared.
    void merge_into(MappedStyle& target) const;

    friend bool operator==(const MappedStyle&, const MappedStyle&) = default;
};

MappedStyle parse_style_attr(std::string_view text);

// "px" as written, "em" and "rem" as 16 pixels, a bare number as pixels; rounded half away
// from zero, at least 1.
std::optional<std::uint32_t> css_length_to_px(std::string_view text);

// Whether the text is one of the sixteen DOCX highlight names, spelled as the format does.
bool is_highlight_name(std::string_view text);

}  // namespace vantle_docx::style_map
