#pragma once
// Text forms of numbers: decimal integers and the three layouts of shortest round-trip
// floats (JSON, debug and plain display); hexadecimal digits.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace base::text {

// The value of one hexadecimal digit, either case; -1 for any other character.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An unsigned decimal with an optional leading "+", at most `max`; else the reason:
// "cannot parse integer from empty string", "invalid digit found in string" or
// "number too large to fit in target type".
std::expected<std::uint64_t, std::string> parse_unsigned(std::string_view text, std::uint64_t max);

void append_u64(std::string& out, std::uint64_t n);
void append_i64(std::string& out, std::int64_t n);
std::string u64_text(std::uint64_t n);
std::string i64_text(std::int64_t n);

// JSON layout of a finite double: the shortest digits that read back as the same value,
// placed by the decimal exponent p (value = 0.d × 10^p): plain for 0 < p <= 16 with ".0"
// when whole ("1.0", "12.5"); "0.000ddd" for -5 < p <= 0; otherwise the exponent form
// "1e16", "1.5e-7" (no plus sign, no leading zeros). Zero is "0.0" or "-0.0".
// Non-finite values give "NaN", "inf" and "-inf".
void append_float_json(std::string& out, double d);
std::string float_json(double d);

// Debug layout: plain with ".0" when whole, exponent form ("1e16", "1.5e-5") for
// magnitudes of at least 1e16 and non-zero ones below 1e-4; "NaN", "inf", "-inf".
void append_float_debug(std::string& out, double d);
std::string float_debug(double d);

// Display layout: never an exponent, no fraction for whole values ("3", "0.5",
// "1000000000000000000000", "-0"); "NaN", "inf", "-inf".
void append_float_plain(std::string& out, double d);
std::string float_plain(double d);

}  // namespace base::text
