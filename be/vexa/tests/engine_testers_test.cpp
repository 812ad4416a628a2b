/*
 * Checks the testers a template applies with `is`, both their true or false answers and the error
 * chains of wrong use. Two tables go through check_cases, where neighbouring expressions print
 * their answers without a separator, so `truefalse` stands for two results in order. The last test
 * builds its contexts from JSON values instead, because its patterns are full of backslashes that
 * would otherwise need escaping in the template text.
 */
#include <gtest/gtest.h>

#include "engine_support.hpp"

namespace {

using engine_test::check_cases;
using engine_test::tester_error;

// Zero is even, -3 is odd, and 2.5 is neither. divisibleby takes negative and fractional divisors,
// 1.5 by 0.5 being true, and answers false for a divisor of 0 instead of failing. A string is not
// iterable here, though arrays and objects are, even empty ones.
TEST(EngineTesters, Kinds) {
    check_cases({
        {"{{ x is defined }}{{ x is undefined }}", R"({"x": 1})", "truefalse"},
        {"{{ x is defined(1) }}", "{}",
         tester_error("defined", "Tester `defined` was called with some args but this test doesn't take args")},
        {"{{ z is odd }}{{ z is even }}{{ m is odd }}{{ m is even }}{{ h is odd }}{{ h is even }}",
         R"({"z": 0, "m": -3, "h": 2.5})", "falsetruetruefalsetruefalse"},
        {"{{ s is even }}", R"({"s": "a"})",
         tester_error("even", "Tester `odd` was called on a variable that isn't a number")},
        {"{{ x is odd }}", "{}", tester_error("odd", "Tester `odd` was called on an undefined variable")},
        {"{{ n is divisibleby }}", R"({"n": 6})",
         tester_error("divisibleby", "Tester `divisibleby` was called with a parameter that isn't a number")},
        {"{{ n is divisibleby(1, 2) }}", R"({"n": 6})",
         tester_error("divisibleby", "Tester `divisibleby` was called with 2 args, the max number is 1")},
        {"{{ n is divisibleby(-3) }}{{ f is divisibleby(0.5) }}{{ t is divisibleby(0) }}",
         R"({"n": 6, "f": 1.5, "t": 10})", "truetruefalse"},
        {"{{ s is iterable }}{{ a is iterable }}{{ o is iterable }}{{ o is object }}",
         R"({"s": "x", "a": [], "o": {}})", "falsetruetruetrue"},
        {"{{ s is number }}{{ n is string }}{{ s is string }}{{ n is number }}", R"({"s": "1", "n": 1})",
         "falsefalsetruetrue"},
    });
}

// The number of arguments is checked before the variable: `u` is undefined, yet the error speaks
// of 2 args. On an object, containing takes a path, so `a/b` and `/a/b` both reach the nested key.
// On an array it compares by number kind as well: `[1.0]` does not contain 1. matching searches
// anywhere in the text unless the pattern is anchored, and a broken pattern becomes an error of
// the call.
TEST(EngineTesters, Texts) {
    check_cases({
        {"{{ s is starting_with('') }}{{ s is starting_with('ab') }}{{ s is ending_with('bc') }}{{ s is "
         "ending_with('B') }}",
         R"({"s": "abc"})", "truetruetruefalse"},
        {"{{ s is starting_with(1) }}", R"({"s": "abc"})",
         tester_error("starting_with", "Tester `starting_with` was called with a parameter that isn't a string")},
        {"{{ n is ending_with('x') }}", R"({"n": 1})",
         tester_error("ending_with", "Tester `ending_with` was called on a variable that isn't a string")},
        {"{{ u is starting_with('a', 'b') }}", "{}",
         tester_error("starting_with", "Tester `starting_with` was called with 2 args, the max number is 1")},
        {"{{ s is containing('b') }}{{ a is containing(2) }}{{ o is containing('x') }}{{ o is containing('x/y') }}",
         R"({"s": "abc", "a": [1, 2], "o": {"x": 1}})", "truetruetruefalse"},
        {"{{ o is containing('a/b') }}{{ o is containing('/a/b') }}", R"({"o": {"a": {"b": 1}}})", "truetrue"},
        {"{{ a is containing(1) }}", R"({"a": [1.0]})", "false"},
        {"{{ n is containing(1) }}", R"({"n": 5})",
         tester_error("containing", "Tester `containing` can only be used on string, array or map")},
        {"{{ a is containing }}", R"({"a": [1]})",
         tester_error("containing", "Tester `containing` was called on an array without a value to look for")},
        {"{{ s is matching('^a') }}{{ t is matching('^a') }}{{ s is matching('b') }}", R"({"s": "abc", "t": "cab"})",
         "truefalsetrue"},
        {"{{ s is matching('(') }}", R"({"s": "abc"})",
         tester_error("matching", "Tester `matching`: Invalid regular expression: missing ): (")},
    });
}

// Negated classes must stay exact complements inside brackets too: `[^\W\d]` means word characters
// without digits, so it takes an accented e and refuses `1`. The boundary `\b` has to follow the
// same idea of a letter, or the `t` between two accented letters would look like the start of a
// word. Text between `\Q` and `\E` stays literal.
TEST(EngineTesters, MatchingIsUnicodeAware) {
    struct Row {
        const char* pattern;
        const char* text;
        bool matches;
    } rows[] = {
        {"^\\w$", "\u00e9", true},
        {"^\\w+$", "\u65e5\u672c_a1", true},
        {"^\\w$", "-", false},
        {"^\\W$", "\u00e9", false},
        {"^\\W$", "\u2014", true},
        {"^\\d$", "\u0663", true},
        {"^\\D$", "\u0663", false},
        {"^\\s$", "\u00a0", true},
        {"^\\s$", "\u200b", false},
        {"^\\S$", "\u2003", false},
        {"^[\\w-]+$", "\u00e9-a", true},
        {"^[^\\w]$", "\u00e9", false},
        {"^[\\W\\d]+$", "!1\u0663", true},
        {"^[\\W\\d]$", "\u00e9", false},
        {"^[^\\W\\d]$", "\u00e9", true},
        {"^[^\\W\\d]$", "1", false},
        {"^[\\S]$", "\u00a0", false},
        {"^[^\\s]$", "\u00e9", true},
        {"^\\Q\\w\\E$", "\\w", true},
        {"\\bt", "\u00e9t\u00e9", false},
        {"\\Bt", "\u00e9t\u00e9", true},
        {"\\b\u00e9t\u00e9\\b", "un \u00e9t\u00e9", true},
    };
    for (const auto& row : rows) {
        // The pattern travels as a context value, so dump and the JSON parser in render carry its
        // backslashes there and back, and the template's string literals never see them.
        base::json::Value ctx =
            base::json::Value::object({{"s", base::json::Value(row.text)}, {"p", base::json::Value(row.pattern)}});
        // A pattern that fails to compile renders as a text starting with `ERR`, which equals
        // neither word, so it fails the row whichever answer is expected.
        EXPECT_EQ(engine_test::render("{{ s is matching(p) }}", ctx.dump()), row.matches ? "true" : "false")
            << row.pattern << " on " << row.text;
    }
}

}  // namespace
