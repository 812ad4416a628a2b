/*
 * Checks number formatting and parsing. One table compares three layouts of the same double, a
 * pseudo-random run proves that each layout reads back to the same value, and the integer tests
 * cover the extremes and the parse errors.
 */
#include "base/text/number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace base::text;

// One value with its expected text in three layouts. A null plain entry means that the layout is
// not compared in the table.
struct FloatCase {
    double value;
    const char* json;
    const char* debug;
    const char* plain;
};

// The layouts part at the small end: 0.00001 is still written out in JSON but is 1e-5 in the debug
// form, and JSON turns to an exponent at 1e-6. Both do so at 1e16 for large values, while the
// plain form has no exponent at all. 9007199254740993 is 2^53 + 1, which a double cannot hold, so
// the literal itself becomes ...992.
const FloatCase float_cases[] = {
    {0.0, "0.0", "0.0", "0"},
    {-0.0, "-0.0", "-0.0", "-0"},
    {1.0, "1.0", "1.0", "1"},
    {-1.0, "-1.0", "-1.0", "-1"},
    {1.5, "1.5", "1.5", "1.5"},
    {3.0, "3.0", "3.0", "3"},
    {0.1, "0.1", "0.1", "0.1"},
    {12.5, "12.5", "12.5", "12.5"},
    {0.0001, "0.0001", "0.0001", "0.0001"},
    {0.00001, "0.00001", "1e-5", "0.00001"},
    {0.000015, "0.000015", "1.5e-5", "0.000015"},
    {0.000001, "1e-6", "1e-6", "0.000001"},
    {1.5e-7, "1.5e-7", "1.5e-7", "0.00000015"},
    {1e15, "1000000000000000.0", "1000000000000000.0", "1000000000000000"},
    {1e16, "1e16", "1e16", "10000000000000000"},
    {1.5e16, "1.5e16", "1.5e16", "15000000000000000"},
    {1e21, "1e21", "1e21", "1000000000000000000000"},
    {1e100, "1e100", "1e100", nullptr},
    {123456789.125, "123456789.125", "123456789.125", "123456789.125"},
    {5e-324, "5e-324", "5e-324", nullptr},
    {1.7976931348623157e308, "1.7976931348623157e308", "1.7976931348623157e308", nullptr},
    {9007199254740993.0, "9007199254740992.0", "9007199254740992.0", "9007199254740992"},
    {0.30000000000000004, "0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
};

TEST(FloatText, Layouts) {
    for (const auto& c : float_cases) {
        EXPECT_EQ(float_json(c.value), c.json) << c.json;
        EXPECT_EQ(float_debug(c.value), c.debug) << c.json;
        if (c.plain) {
            EXPECT_EQ(float_plain(c.value), c.plain) << c.json;
        }
    }
    // The long plain form is built here: a 1 followed by 100 zeros.
    EXPECT_EQ(float_plain(1e100), "1" + std::string(100, '0'));
}

TEST(FloatText, NonFinite) {
    double inf = std::numeric_limits<double>::infinity();
    for (auto f : {float_json, float_debug, float_plain}) {
        EXPECT_EQ(f(std::nan("")), "NaN");
        EXPECT_EQ(f(inf), "inf");
        EXPECT_EQ(f(-inf), "-inf");
    }
}

TEST(FloatText, ReadsBack) {
    // A xorshift generator needs a nonzero state, as zero would only yield zero. The fixed seed
    // makes a failure repeatable.
    std::uint64_t state = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 20000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double d;
        // Using the raw bits as a double spreads the samples over the whole exponent range, not
        // just over everyday sizes.
        std::memcpy(&d, &state, sizeof d);
        // Bit patterns for NaN and infinity are skipped: NaN does not equal itself, so the
        // comparison below would fail.
        if (!std::isfinite(d)) continue;
        EXPECT_EQ(std::strtod(float_json(d).c_str(), nullptr), d);
        EXPECT_EQ(std::strtod(float_debug(d).c_str(), nullptr), d);
        EXPECT_EQ(std::strtod(float_plain(d).c_str(), nullptr), d);
    }
}

TEST(IntegerText, Extremes) {
    EXPECT_EQ(u64_text(0), "0");
    EXPECT_EQ(u64_text(UINT64_MAX), "18446744073709551615");
    // The magnitude of INT64_MIN does not fit in an int64_t, so simply negating the value would
    // overflow.
    EXPECT_EQ(i64_text(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(i64_text(-1), "-1");
    std::string s = "n=";
    append_u64(s, 42);
    append_i64(s, -7);
    // Appending keeps the existing text and adds no separator.
    EXPECT_EQ(s, "n=42-7");
}

}  // namespace

TEST(TextNumber, ParseUnsigned) {
    // The limit passed to parse_unsigned is inclusive: 4294967295 is accepted and 4294967296 is
    // too large.
    const std::uint64_t u32 = 4294967295u;
    struct Case {
        const char* text;
        std::uint64_t value;
        const char* error;
    };
    for (const Case& c :
         {Case{"3", 3, ""}, Case{"+12", 12, ""}, Case{"0", 0, ""}, Case{"4294967295", u32, ""},
          Case{"", 0, "cannot parse integer from empty string"}, Case{"+", 0, "invalid digit found in string"},
          Case{"x", 0, "invalid digit found in string"}, Case{"-1", 0, "invalid digit found in string"},
          Case{" 1", 0, "invalid digit found in string"},
          Case{"4294967296", 0, "number too large to fit in target type"}}) {
        const auto parsed = base::text::parse_unsigned(c.text, u32);
        // Rows with an error text expect a failure with exactly that message; the others expect
        // the value. A lone "+" counts as an invalid digit, not as empty input.
        if (*c.error) {
            EXPECT_EQ(parsed.error(), c.error) << c.text;
        } else {
            EXPECT_EQ(parsed.value(), c.value) << c.text;
        }
    }
}
