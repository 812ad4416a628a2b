/*
 * Turns CSS colour text into four doubles from 0 to 1, and those into bytes or hex. parse_color
 * trims and lowercases once, then tries the hex form, "transparent", the named colours and finally
 * a function, whose arguments are split, converted one by one and combined. The helpers compare
 * units and names in lower case only, so they depend on that first step. A failure at any stage
 * travels up as nullopt, and nothing is kept between calls.
 */
#include "base/css/color.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/text/case.hpp"
#include "base/text/number.hpp"
#include "base/text/white_space.hpp"
#include "named_colors.hpp"

namespace base::css {

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

Color from_rgb24(std::uint32_t rgb) {
    return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
}

std::optional<Color> parse_hex(std::string_view digits) {
    // Digits are checked before use, so the lookups below cannot bring a negative value into the
    // sums.
    for (char c : digits)
        if (base::text::hex_digit_value(c) < 0) return std::nullopt;
    auto at = [&](std::size_t i) { return base::text::hex_digit_value(digits[i]); };
    // Alpha starts at 1 and keeps that value when only three or six digits are given.
    double v[4] = {0, 0, 0, 1};
    switch (digits.size()) {
        case 3:
        case 4:
            // Multiplying by 17 doubles the digit: 8 becomes 8 * 16 + 8 = 136, the same as "88".
            for (std::size_t i = 0; i < digits.size(); ++i) v[i] = at(i) * 17 / 255.0;
            break;
        case 6:
        case 8:
            for (std::size_t i = 0; i < digits.size() / 2; ++i) v[i] = (at(2 * i) * 16 + at(2 * i + 1)) / 255.0;
            break;
        default: return std::nullopt;
    }
    return Color{v[0], v[1], v[2], v[3]};
}

// A number with an optional unit suffix, the whole token consumed.
struct Number {
    double value = 0;
    // What follows the number, empty if nothing does. It is a view into the token, so the token's
    // text has to outlive it.
    std::string_view unit;
};

std::optional<Number> parse_number(std::string_view token) {
    // std::from_chars accepts a minus sign but no plus sign, so the plus is removed first.
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
    // std::from_chars also reads "nan" and "inf", which would pass through later arithmetic, so
    // only finite values go on.
    if (ec != std::errc{} || !std::isfinite(value)) return std::nullopt;
    // "240deg" gives 240 and "deg". In "1em" the e has no exponent digits, so the number ends at 1
    // and the unit is "em".
    return Number{value, token.substr(static_cast<std::size_t>(end - token.data()))};
}

// A colour channel: 0..255 as a number or 0%..100%.
std::optional<double> channel(std::string_view token) {
    auto n = parse_number(token);
    if (!n) return std::nullopt;
    if (n->unit == "%") return clamp01(n->value / 100);
    // Out-of-range values are clamped, not refused: 300 becomes 1 and -5 becomes 0.
    if (n->unit.empty()) return clamp01(n->value / 255);
    return std::nullopt;
}

// Alpha: 0..1 as a number or 0%..100%.
std::optional<double> alpha(std::string_view token) {
    auto n = parse_number(token);
    if (!n) return std::nullopt;
    if (n->unit == "%") return clamp01(n->value / 100);
    // Unlike a colour channel, a bare alpha is already a fraction and is not divided by 255.
    if (n->unit.empty()) return clamp01(n->value);
    return std::nullopt;
}

// A fraction written as a percentage (a bare number counts as a percentage too).
std::optional<double> percent(std::string_view token) {
    auto n = parse_number(token);
    if (!n || !(n->unit == "%" || n->unit.empty())) return std::nullopt;
    return clamp01(n->value / 100);
}

// A hue in degrees, normalised to 0..360.
std::optional<double> hue(std::string_view token) {
    auto n = parse_number(token);
    if (!n) return std::nullopt;
    double deg = 0;
    if (n->unit.empty() || n->unit == "deg")
        deg = n->value;
    else if (n->unit == "grad")
        deg = n->value * 0.9;
    else if (n->unit == "rad")
        deg = n->value * 180 / std::numbers::pi;
    else if (n->unit == "turn")
        deg = n->value * 360;
    else
        return std::nullopt;
    // std::fmod keeps the sign of its input, so -120 stays -120 here and the next line turns it
    // into 240.
    deg = std::fmod(deg, 360.0);
    return deg < 0 ? deg + 360 : deg;
}

Color hsl_to_rgb(double h, double s, double l, double a) {
    // The offset n picks the channel: 0 for red, 8 for green, 4 for blue. For hue 120 with s = 1
    // and l = 0.5, green has k = 12 mod 12 = 0, the limited term is -1 and the result is 0.5 + 0.5
    // = 1; red has k = 4 and ends at 0.
    auto f = [&](double n) {
        double k = std::fmod(n + h / 30, 12.0);
        double m = s * std::min(l, 1 - l);
        return l - m * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    };
    return {f(0), f(8), f(4), a};
}

Color hwb_to_rgb(double h, double w, double b, double a) {
    // White and black that fill the whole range leave no room for the hue, and 1 - w - b would be
    // zero or negative. Their ratio gives a gray: 60% and 60% give 0.6 / 1.2 = 0.5.
    if (w + b >= 1) {
        double gray = w / (w + b);
        return {gray, gray, gray, a};
    }
    Color c = hsl_to_rgb(h, 1, 0.5, a);
    // Squeezes the pure hue into the range between w and 1 - b. With 20% each, a channel of 1
    // becomes 0.6 + 0.2 = 0.8 and a channel of 0 becomes 0.2.
    auto mix = [&](double v) { return v * (1 - w - b) + w; };
    return {mix(c.r), mix(c.g), mix(c.b), a};
}

// The arguments of a functional notation: "a, b, c[, d]" or "a b c[ / d]".
std::optional<std::vector<std::string_view>> split_args(std::string_view inner) {
    std::vector<std::string_view> args;
    // A single comma selects the comma form for the whole list. A slash then stays inside its
    // argument and is refused later as an unknown unit.
    if (inner.find(',') != std::string_view::npos) {
        while (true) {
            auto comma = inner.find(',');
            auto arg = base::text::trim(inner.substr(0, comma));
            // Refuses "1,,3" as well as a comma at the start or the end.
            if (arg.empty()) return std::nullopt;
            args.push_back(arg);
            if (comma == std::string_view::npos) break;
            inner.remove_prefix(comma + 1);
        }
        return args;
    }
    bool slash = false;
    std::size_t before_slash = 0;
    std::size_t i = 0;
    while (i < inner.size()) {
        char c = inner[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
            ++i;
        } else if (c == '/') {
            if (slash) return std::nullopt;
            slash = true;
            // Remembers how many arguments came before the slash, since the position can no longer
            // be seen in the finished list.
            before_slash = args.size();
            ++i;
        } else {
            std::size_t start = i;
            // A slash ends a token just as white space does, so "0%/25%" needs no spaces.
            while (i < inner.size() && inner[i] != '/' && inner[i] != ' ' && inner[i] != '\t' && inner[i] != '\n' &&
                   inner[i] != '\r' && inner[i] != '\f')
                ++i;
            args.push_back(inner.substr(start, i - start));
        }
    }
    // The slash must stand between the third and fourth argument: "1 2 / 3" fails on the position
    // and "1 2 3 /" on the count.
    if (slash && (before_slash != 3 || args.size() != 4)) return std::nullopt;
    if (!slash && args.size() == 4) return std::nullopt;
    return args;
}

std::optional<Color> parse_function(std::string_view name, std::string_view inner) {
    auto args = split_args(inner);
    // Guards the indexing below; the comma form sets no upper limit of its own, so five arguments
    // are stopped here.
    if (!args || args->size() < 3 || args->size() > 4) return std::nullopt;
    const auto& v = *args;
    double a = 1;
    if (v.size() == 4) {
        auto parsed = alpha(v[3]);
        if (!parsed) return std::nullopt;
        a = *parsed;
    }
    if (name == "rgb" || name == "rgba") {
        auto r = channel(v[0]), g = channel(v[1]), b = channel(v[2]);
        if (!r || !g || !b) return std::nullopt;
        return Color{*r, *g, *b, a};
    }
    // The remaining notations share the pattern of a hue and two percentages; an unknown name that
    // fits it is refused at the end.
    auto h = hue(v[0]);
    auto x = percent(v[1]), y = percent(v[2]);
    if (!h || !x || !y) return std::nullopt;
    if (name == "hsl" || name == "hsla") return hsl_to_rgb(*h, *x, *y, a);
    if (name == "hwb") return hwb_to_rgb(*h, *x, *y, a);
    return std::nullopt;
}

std::uint8_t to_byte(double component) {
    // Clamping comes before the cast because converting a double outside the byte range is
    // undefined. 0.5 gives 127.5 + 0.5 = 128, and 1 gives 255.5, held to 255.
    return static_cast<std::uint8_t>(std::clamp(component * 255 + 0.5, 0.0, 255.0));
}

}  // namespace

ColorBytes Color::bytes() const { return {to_byte(r), to_byte(g), to_byte(b), to_byte(a)}; }

std::optional<Color> parse_color(std::string_view text) {
    // This string owns the text that the views in the helpers point into, so it has to live until
    // the result is returned.
    auto lower = base::text::ascii_lowercase(base::text::trim(text));
    std::string_view s = lower;
    if (s.empty()) return std::nullopt;
    if (s.front() == '#') return parse_hex(s.substr(1));
    if (s == "transparent") return Color{0, 0, 0, 0};
    if (auto rgb = named_color_rgb(s)) return from_rgb24(*rgb);
    auto open = s.find('(');
    if (open == std::string_view::npos || s.back() != ')') return std::nullopt;
    auto name = base::text::trim(s.substr(0, open));
    // The bracket was found and the last character is ")", so the text has at least open + 2
    // characters and the subtraction cannot wrap; "rgb()" gives 0.
    return parse_function(name, s.substr(open + 1, s.size() - open - 2));
}

std::string hex_rgb(ColorBytes c, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (std::uint8_t byte : {c.r, c.g, c.b}) {
        // The high half of the byte comes first: 0x63 gives "6", then "3".
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0xf]);
    }
    return out;
}

}  // namespace base::css
