/*
 * Renders strings and doubles as the text used in debug output of the syntax tree. Strings are
 * walked one UTF-8 character at a time, so that control characters can be escaped by code point
 * while other characters keep their original bytes. Doubles are reduced to their shortest
 * round-trip digits and a decimal exponent, from which either a plain or an exponent form is laid
 * out.
 */
#include "parser/debug_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vexa::parser::debug_text {
namespace {

// Decodes one UTF-8 character at `i`; a broken sequence yields its lead byte.
char32_t decode(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length. A stray continuation byte (0x80 to 0xBF) counts as length 1,
    // and a sequence cut off by the end of the text is also read as a single byte, so `i` always
    // advances.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || i + length > text.size()) {
        ++i;
        return lead;
    }
    // The shift leaves the payload bits of the lead: 0x1F, 0x0F and 0x07 for lengths 2, 3 and 4.
    // For C3 A9 that is 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += length;
    return cp;
}

}  // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t begin = i;
        const char32_t cp = decode(text, i);
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case 0: out += "\\0"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
                    char buffer[16];
                    std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
                    out += buffer;
                } else {
                    out.append(text.substr(begin, i - begin));
                }
        }
    }
    return out + "\"";
}

std::string float_text(double value) {
    // NaN, infinities and zero return early: the first two have no digits to split, and zero would
    // fall below 1e-4 and come out as 0e0.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest digits and decimal exponent: value = 0.d1d2... * 10^point
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const bool negative = sci.front() == '-';
    if (negative) sci.remove_prefix(1);
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exponent = 0;
    // from_chars accepts a minus but not a plus, so the plus of "e+03" is skipped.
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);

    std::string out = negative ? "-" : "";
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e16 || magnitude < 1e-4) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(exponent);
        return out;
    }
    const int point = exponent + 1;  // digits before the decimal point
    // With 0.00015 the digits are 15 and `point` is -3, giving 0.00015. With 120 they are 12 and
    // 3, so one zero and ".0" are added. With 1234.5 they are 12345 and 4, so the digits are
    // split.
    if (point <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0') + ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point)) + "." + digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace vexa::parser::debug_text
