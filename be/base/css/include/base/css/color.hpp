#pragma once
// CSS colour values: named colours (with "transparent"), hexadecimal notations with 3, 4, 6
// or 8 digits, and rgb(), rgba(), hsl(), hsla(), hwb() in their comma and space forms.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base::css {

struct ColorBytes {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
};

// Components in sRGB, each 0..1.
struct Color {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    // Each component × 255 + 0.5, clamped to 0..255, fraction dropped.
    ColorBytes bytes() const;
};

// Letter case and surrounding white space are ignored; anything else that is not a colour
// value gives none.
std::optional<Color> parse_color(std::string_view text);

// "RRGGBB" (upper case) or "rrggbb" (lower case) of the colour bytes, alpha left out.
std::string hex_rgb(ColorBytes c, bool upper);

}  // namespace base::css
