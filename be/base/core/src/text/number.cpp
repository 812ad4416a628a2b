/*
 * Parses unsigned decimal integers up to a given maximum and writes integers and doubles as text.
 * Doubles are reduced to their shortest round-trip digits and a decimal exponent, then laid out in
 * positional or exponent form. The float styles share these helpers and differ in when they choose
 * the exponent form and in how a whole number ends. Each deals with NaN, infinity, sign and zero
 * first, because shortest() expects a finite positive value.
 */
#include "base/text/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace base::text {
namespace {

// Shortest round-trip digits of a finite, non-zero, positive double: the digits without
// point and the decimal exponent p with value = 0.digits × 10^p.
struct Shortest {
    // 17 significant digits are enough to round-trip a double, so 24 leaves room.
    char digits[24];
    int length = 0;
    int point = 0;
};

Shortest shortest(double d) {
    char buf[40];
    // 150 is printed as "1.5e+02", which becomes the digits "15", exponent 2 and point 3, that is
    // 0.15 × 10^3.
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    Shortest s;
    const char* p = buf;
    for (; p < res.ptr && *p != 'e'; ++p) {
        if (*p != '.') s.digits[s.length++] = *p;
    }
    int exponent = 0;
    // from_chars accepts a minus but no plus, so a plus has to be skipped.
    if (p < res.ptr) std::from_chars(p + 1 + (p[1] == '+'), res.ptr, exponent);
    s.point = exponent + 1;
    return s;
}

// Returns true once it has written the value, and the caller then has nothing more to add.
bool special(std::string& out, double d) {
    if (std::isnan(d)) {
        out += "NaN";
        return true;
    }
    if (std::isinf(d)) {
        out += d < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

void append_exponent_form(std::string& out, const Shortest& s) {
    out.push_back(s.digits[0]);
    if (s.length > 1) {
        out.push_back('.');
        out.append(s.digits + 1, s.length - 1);
    }
    out.push_back('e');
    // One digit stands before the point here, where Shortest has none, hence the 1 taken off.
    append_i64(out, s.point - 1);
}

// Positional notation; `whole_suffix` is appended when there are no fractional digits.
void append_plain_form(std::string& out, const Shortest& s, std::string_view whole_suffix) {
    // For the digits "15", a point of -1 gives 0.015, a point of 1 gives 1.5, and a point of 3
    // gives 150 plus the suffix.
    if (s.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-s.point), '0');
        out.append(s.digits, s.length);
    } else if (s.point >= s.length) {
        out.append(s.digits, s.length);
        out.append(static_cast<std::size_t>(s.point - s.length), '0');
        out += whole_suffix;
    } else {
        out.append(s.digits, s.point);
        out.push_back('.');
        out.append(s.digits + s.point, s.length - s.point);
    }
}

}  // namespace

std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view text, std::uint64_t max) {
    if (text.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
    // A single leading plus is allowed; a minus fails as an invalid digit.
    const std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    if (digits.empty()) return std::unexpected(std::string("invalid digit found in string"));
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the value can neither wrap nor pass max. With max 255 and
        // value 25, digit 5 passes as 25 <= 250 / 10, while 6 fails as 25 > 249 / 10 = 24. The
        // first test keeps max - digit from wrapping when max is below 9.
        if (digit > max || value > (max - digit) / 10) {
            return std::unexpected(std::string("number too large to fit in target type"));
        }
        value = value * 10 + digit;
    }
    return value;
}

void append_u64(std::string& out, std::uint64_t n) {
    // The longest 64-bit values take 20 characters, so to_chars cannot run out of room.
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, res.ptr);
}

void append_i64(std::string& out, std::int64_t n) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, res.ptr);
}

std::string u64_text(std::uint64_t n) {
    std::string s;
    append_u64(s, n);
    return s;
}

std::string i64_text(std::int64_t n) {
    std::string s;
    append_i64(s, n);
    return s;
}

void append_float_json(std::string& out, double d) {
    if (special(out, d)) return;
    // signbit also catches negative zero, which a comparison with 0 would miss; it is written as
    // "-0.0".
    if (std::signbit(d)) out.push_back('-');
    if (d == 0) {
        out += "0.0";
        return;
    }
    Shortest s = shortest(std::fabs(d));
    // Positional from 1e-5 (point -4) up to just below 1e16 (point 16); 1e-6 and 1e16 take the
    // exponent form.
    if (s.point > -5 && s.point <= 16)
        append_plain_form(out, s, ".0");
    else
        append_exponent_form(out, s);
}

void append_float_debug(std::string& out, double d) {
    if (special(out, d)) return;
    if (std::signbit(d)) out.push_back('-');
    double a = std::fabs(d);
    if (a == 0) {
        out += "0.0";
        return;
    }
    Shortest s = shortest(a);
    // The lower bound is higher than in append_float_json: 0.00001 is written as "1e-5" here.
    if (a >= 1e16 || a < 1e-4)
        append_exponent_form(out, s);
    else
        append_plain_form(out, s, ".0");
}

void append_float_plain(std::string& out, double d) {
    if (special(out, d)) return;
    if (std::signbit(d)) out.push_back('-');
    if (d == 0) {
        out.push_back('0');
        return;
    }
    // No exponent form at any size: 1e20 is a 1 with twenty zeros, and 3.0 is "3".
    append_plain_form(out, shortest(std::fabs(d)), "");
}

std::string float_json(double d) {
    std::string s;
    append_float_json(s, d);
    return s;
}

std::string float_debug(double d) {
    std::string s;
    append_float_debug(s, d);
    return s;
}

std::string float_plain(double d) {
    std::string s;
    append_float_plain(s, d);
    return s;
}

}  // namespace base::text
