/*
 * Renders small templates that use one or two filters each and compares the output, or the error
 * text, with an exact string. A table row holds a template source, a JSON context and the expected
 * text. filter_error builds the expected failure text from the filter's name and the inner
 * message, so rows that succeed and rows that fail share one table and go through check_cases
 * alike. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "engine_support.hpp"

namespace {

using engine_test::check_cases;
using engine_test::filter_error;

// Halves move away from zero, so 2.5 gives 3.0 and -2.5 gives -3.0. json_encode shows that the
// result is still a float, since plain output drops the fraction of a whole float, as in the ceil
// and floor row. A negative precision rounds left of the point: 1234 with -2 becomes 1200.0. With
// precision 400 the scale 10^400 lies beyond the range of a double, and the expected JSON is null.
TEST(EngineNumberFilters, RoundingAndPlurals) {
    // Precision is checked before method, so the row in which both are wrong reports precision.
    // The type check is strict: 2.0 is refused although it is whole. For pluralize, 1, -1 and 1.0
    // count as singular, while 0 and 2 take the plural ending.
    check_cases({
        {"{{ 2.5 | round | json_encode }} {{ -2.5 | round | json_encode }}", "{}", "3.0 -3.0"},
        {"{{ 2.4 | round(method='ceil') }} {{ -2.4 | round(method='floor') }}", "{}", "3 -3"},
        {"{{ 1234 | round(precision=-2) | json_encode }} {{ 3 | round | json_encode }}", "{}", "1200.0 3.0"},
        {"{{ 1.2345 | round(precision=2) }}", "{}", "1.23"},
        {"{{ 1 | round(precision=2.0) }}", "{}",
         filter_error("round",
                      "Filter `round` received an incorrect type for arg `precision`: got `2.0` but expected a i32")},
        {"{{ 1 | round(method='up', precision='x') }}", "{}",
         filter_error("round",
                      "Filter `round` received an incorrect type for arg `precision`: got `\"x\"` but expected a i32")},
        {"{{ 1 | round(method='up') }}", "{}",
         filter_error(
             "round",
             "Filter `round` received an incorrect value for arg `method`: got `\"up\"`, only common, ceil and floor "
             "are allowed")},
        {"{{ 1 | round(precision=400) | json_encode }}", "{}", "null"},
        {"[{{ 1 | pluralize }}{{ -1 | pluralize }}{{ 1.0 | pluralize }}]{{ 0 | pluralize }}{{ 2 | pluralize }}", "{}",
         "[]ss"},
        {"{{ 2 | pluralize(plural='ies', singular='y') }}{{ 1 | pluralize(plural='ies', singular='y') }}", "{}",
         "iesy"},
        {"{{ 'x' | pluralize }}", "{}",
         filter_error("pluralize",
                      "Filter `pluralize` was called on an incorrect value: got `\"x\"` but expected a f64")},
    });
}

// Units step by 1024, and a whole quotient prints without decimals. 1152 / 1024 is 1.125, an exact
// tie that prints as 1.12. The unit is chosen before rounding: 1048575 is one byte short of a
// megabyte, so it stays in KB and prints as 1024.00 KB.
TEST(EngineNumberFilters, FileSizes) {
    // The largest unsigned 64-bit value rounds to 2^64 as a double, which is 16 * 2^60 and so
    // prints as a whole 16 EB. Negative and fractional sizes are type errors and are not clamped
    // or truncated.
    check_cases({
        {"{{ 0 | filesizeformat }}|{{ 1000 | filesizeformat }}|{{ 1023 | filesizeformat }}|{{ 1024 | filesizeformat }}",
         "{}", "0 B|1000 B|1023 B|1 KB"},
        {"{{ 1152 | filesizeformat }}|{{ 1536 | filesizeformat }}|{{ 1048576 | filesizeformat }}|{{ 1048575 | "
         "filesizeformat }}",
         "{}", "1.12 KB|1.50 KB|1 MB|1024.00 KB"},
        {"{{ n | filesizeformat }}", R"({"n": 18446744073709551615})", "16 EB"},
        {"{{ -1 | filesizeformat }}", "{}",
         filter_error("filesizeformat",
                      "Filter `filesizeformat` was called on an incorrect value: got `-1` but expected a usize")},
        {"{{ 1.5 | filesizeformat }}", "{}",
         filter_error("filesizeformat",
                      "Filter `filesizeformat` was called on an incorrect value: got `1.5` but expected a usize")},
    });
}

// String length counts code points, not bytes or visible characters: three precomposed letters
// give 3, and three letters that each carry a combining accent give 6. With the empty object and
// the two-element array this prints 3602. Reversing keeps the bytes of one code point together and
// turns round the outer array alone, so the inner [2,3] keeps its order.
TEST(EngineNumberFilters, LengthReverseAndText) {
    // Pretty printing needs the boolean true; the string 'true' still gives compact output. Object
    // keys come out sorted, with slashes and accented letters unescaped. as_str turns null into
    // empty text and leaves strings inside an array unquoted.
    check_cases({
        {"{{ s | length }}{{ d | length }}{{ o | length }}{{ a | length }}",
         "{\"s\": \"\u00e9\u00e8\u00ea\", \"d\": \"e\u0301e\u0300e\u0302\", \"o\": {}, \"a\": [1, 2]}", "3602"},
        {"{{ n | length }}", R"({"n": null})",
         filter_error("length", "Filter `length` was used on a value that isn't an array, an object, or a string.")},
        {"{{ s | reverse }}", "{\"s\": \"ab\U0001F600\"}", "\U0001F600ba"},
        {"{{ a | reverse | json_encode }}", R"({"a": [1, [2, 3]]})", "[[2,3],1]"},
        {"{{ 1 | reverse }}", "{}",
         filter_error(
             "reverse",
             "Filter `reverse` received an incorrect type for arg `value`: got `1` but expected Array|String")},
        {"{{ o | json_encode }}|{{ o | json_encode(pretty='true') }}", R"({"o": {"b": 1, "a": "/\u00e9"}})",
         "{\"a\":\"/\u00e9\",\"b\":1}|{\"a\":\"/\u00e9\",\"b\":1}"},
        {"{{ o | json_encode(pretty=true) }}", R"({"o": {"a": [1], "e": []}})",
         "{\n  \"a\": [\n    1\n  ],\n  \"e\": []\n}"},
        {"[{{ n | as_str }}]{{ s | as_str }}{{ a | as_str }}{{ f | as_str }}",
         R"({"n": null, "s": "x", "a": [1, "b"], "f": 2.0})", "[]x[1, b]2"},
    });
}

// Numbers are seconds since the epoch. A timezone converts text that has its own offset, so 13:18
// at +02:00 becomes 11:18 in UTC. Text without an offset is taken as local time already, and the
// same argument leaves 13:18 unchanged.
TEST(EngineNumberFilters, Dates) {
    // The format is checked before the value's type, so a boolean with a broken format reports the
    // format. Integers above the signed 64-bit maximum are reported as floats, while that maximum
    // itself passes the type check and fails the date range.
    check_cases({
        {"{{ 0 | date }}", "{}", "1970-01-01"},
        {"{{ 0 | date(format='%Y-%m-%d %H:%M', timezone='Asia/Shanghai') }}", "{}", "1970-01-01 08:00"},
        {"{{ 1.5 | date }}", "{}", filter_error("date", "Filter `date` was invoked on a float: 1.5")},
        {"{{ n | date }}", R"({"n": 18446744073709551615})",
         filter_error("date", "Filter `date` was invoked on a float: 18446744073709551615")},
        {"{{ '2019-09-19T13:18:48+02:00' | date(format='%H:%M', timezone='UTC') }}", "{}", "11:18"},
        {"{{ '2019-09-19T13:18:48+02:00' | date(format='%H:%M') }}", "{}", "13:18"},
        {"{{ '2019-09-19T13:18:48' | date(format='%H:%M', timezone='Asia/Shanghai') }}", "{}", "13:18"},
        {"{{ '2019-09-19' | date(format='%d/%m/%Y') }}", "{}", "19/09/2019"},
        {"{{ '2019-09-19 13:18' | date }}", "{}",
         filter_error("date", "Error parsing `\"2019-09-19 13:18\"` as YYYY-MM-DD date")},
        {"{{ 'Tuesday' | date }}", "{}",
         filter_error("date", "Error parsing `\"Tuesday\"` as rfc3339 date or naive datetime")},
        {"{{ '2019-09-19' | date(timezone='Mars/Olympus') }}", "{}",
         filter_error("date", "Error parsing `Mars/Olympus` as a timezone")},
        {"{{ x | date(format='%Y-%') }}", R"({"x": true})", filter_error("date", "Invalid date format `%Y-%`")},
        {"{{ x | date }}", R"({"x": [true, "a"]})",
         filter_error(
             "date",
             "Filter `date` received an incorrect type for arg `value`: got `Array [Bool(true), String(\"a\")]` but "
             "expected i64|u64|String")},
        {"{{ 0 | date(format='%z') }}", "{}",
         filter_error("date", "Filter `date` cannot format a timestamp without a timezone with `%z`")},
        {"{{ n | date }}", R"({"n": 9223372036854775807})",
         filter_error("date", "Filter `date` received a timestamp outside the supported dates")},
        {"{{ 1 | date(format=1) }}", "{}",
         filter_error("date",
                      "Filter `date` received an incorrect type for arg `format`: got `1` but expected a String")},
    });
}

}  // namespace
