/*
 * Evaluates single expressions and compares the printed value or the error chain, covering
 * arithmetic, conditions, membership, default values, concatenation and variable paths.
 * json_encode appears where integer and float results must be told apart. The last test renders a
 * macro from a second template to see which variables are in scope there.
 */
#include <gtest/gtest.h>

#include "engine_support.hpp"

namespace {

using engine_test::check_cases;

constexpr const char* fail_prefix = "ERR Failed to render '__vexa_one_off' | ";

// Adds the template link, so a row states just the part of the chain that the expression itself
// produces.
std::string err(const std::string& chain) { return fail_prefix + chain; }

// Division works on fractions, yet 6 / 3 ends up as the integer 2, while 2 * 2.5 stays 5.0.
// Dividing by zero gives NaN, which prints but cannot be compared. Modulo by zero is an error for
// integers and NaN once a float takes part. The remainder takes the sign of the left operand: -7 %
// 3 is -1.
TEST(EngineExpressions, Arithmetic) {
    // Integer overflow is an error and never wraps, with separate limits for signed and unsigned
    // values. Adding -1 to the largest unsigned value mixes both kinds and falls back to a float.
    // The smallest signed value % -1 needs its own handling, because the plain C++ operator is
    // undefined for that pair.
    check_cases({
        {"{{ 7 / 2 }}", "{}", "3.5"},
        {"{{ 6 / 3 }}", "{}", "2"},
        {"{% set x = 6 / 3 %}{{ x is number }}{{ x | json_encode }}", "{}", "true2"},
        {"{{ 1 / 0 }}", "{}", "NaN"},
        {"{{ 0 / 0 }}", "{}", "NaN"},
        {"{{ 7 % 0 }}", "{}",
         err("Tried to do a modulo by zero: Expr { val: Int(7), negated: false, filters: [] }/Expr { val: Int(0), "
             "negated: false, filters: [] }")},
        {"{{ 7.5 % 0 }}", "{}", "NaN"},
        {"{{ -7 % 3 }}", "{}", "-1"},
        {"{{ 9223372036854775807 + 1 }}", "{}", err("9223372036854775807 + 1 results in an out of bounds i64")},
        {"{{ big + 0 }}", R"({"big": 18446744073709551615})", "18446744073709551615"},
        {"{{ big + 1 }}", R"({"big": 18446744073709551615})",
         err("18446744073709551615 + 1 results in an out of bounds u64")},
        {"{{ (big + -1) | json_encode }}", R"({"big": 18446744073709551615})", "1.8446744073709552e19"},
        {"{{ 1 - 2 }}", "{}", "-1"},
        {"{{ (2 * 2.5) | json_encode }}", "{}", "5.0"},
        {"{{ big / 1 }}", R"({"big": 1e300})", "9223372036854775807"},
        {"{{ min % -1 }}", R"({"min": -9223372036854775808})", "0"},
        {"{{ min * -1 }}", R"({"min": -9223372036854775808})",
         err("-9223372036854775808 x -1 results in an out of bounds i64")},
        {"{{ 2 + 3 * 4 }}", "{}", "14"},
        {"{{ true + 1 }}", "{}", err("Tried to do math with a boolean: `true`")},
        {"{{ s + 1 }}", R"({"s": "x"})", err("Variable `s` was used in a math operation but is not a number")},
        {"{% if 1 / 0 > 1 %}{% endif %}", "{}", err("Comparison to NaN")},
    });
}

// A missing variable counts as false in a condition, under not and beside and/or, but printing it
// is an error. A missing function is an error in a condition too.
TEST(EngineExpressions, Conditions) {
    // not binds more loosely than ==, so not 1 == 2 means not (1 == 2) and is true. Integers and
    // floats compare by value. A function used as a condition must return a bool; the array from
    // range is refused.
    check_cases({
        {"{% if x %}y{% else %}n{% endif %}", "{}", "n"},
        {"{% if not x %}y{% else %}n{% endif %}", "{}", "y"},
        {"{{ not x }}", "{}", "true"},
        {"{{ x }}", "{}", err("Variable `x` not found in context while rendering '__vexa_one_off'")},
        {"{{ 1 == 1.0 }}{{ 1 == '1' }}{{ 1 != '1' }}{{ 'a' != true }}", "{}", "truefalsefalsetrue"},
        {"{{ not 1 == 2 }}{% set v = not 1 == 2 %}{{ v }}{% if not 1 == 2 %}T{% endif %}", "{}", "truetrueT"},
        {"{% if '' %}y{% else %}n{% endif %}", "{}", "n"},
        {"{% if f() %}{% endif %}", "{}", err("Function 'f' not found")},
        {"{% if range(end=1) %}{% endif %}", "{}",
         err("Function `range` was used in a logic operation but is not returning a bool")},
        {"{{ true and false }}{{ true or nope }}{{ false and nope }}", "{}", "falsetruefalse"},
        {"{{ 2 > 1 }}{{ 2 >= 2 }}{{ 1 < 0.5 }}{{ 3 <= 3.0 }}", "{}", "truetruefalsetrue"},
    });
}

// Strings are searched for a substring, objects for a key and arrays for an element. Array lookup
// is stricter than ==, since 1 is not found in [1.0]. For strings and objects the left side must
// be a string.
TEST(EngineExpressions, Membership) {
    check_cases({
        {"{{ 'a' in 'abc' }}{{ '' in 'abc' }}{{ 'd' not in 'abc' }}", "{}", "truetruetrue"},
        {"{{ 1 in 'abc' }}", "{}", err("Tried to check if Number(1) is in a string, but it isn't a string")},
        {"{{ 'k' in o }}{{ 1 in a }}", R"({"o": {"k": 1}, "a": [1.0]})", "truefalse"},
        {"{{ 1 in o }}", R"({"o": {}})", err("Tried to check if Number(1) is in a object, but it isn't a string")},
        {"{{ 1 in n }}", R"({"n": 5})", err("The `in` operator only supports strings, arrays and objects.")},
    });
}

// Only missing and null values are replaced; false, 0 and the empty string pass through, hence
// false0. default has to come first in the chain, as any earlier filter already fails on the
// missing variable. Its argument must be named.
TEST(EngineExpressions, DefaultFilter) {
    check_cases({
        {"{{ x | default(value='d') }}", "{}", "d"},
        {"{{ x | default(value='d') }}", R"({"x": null})", "d"},
        {"{{ x | default(value='d') }}{{ y | default(value='d') }}{{ z | default(value='d') }}",
         R"({"x": false, "y": 0, "z": ""})", "false0"},
        {"{{ x | upper | default(value='d') }}", "{}",
         err("Variable `x` not found in context while rendering '__vexa_one_off'")},
        {"{{ x | default('d') }}", "{}", err("The `default` filter requires a `value` argument.")},
    });
}

// A value in brackets is resolved first and then used as one path step, so keys with spaces or
// slashes work. The index 01 does not stand for 1.
TEST(EngineExpressions, ConcatAndPaths) {
    // A literal 1.0 joins as 1, while the same number from the context keeps its fraction. A
    // missing index variable and an index out of range give different messages, the latter showing
    // the evaluated path a.4.
    check_cases({
        {"{{ 'n=' ~ 1.0 }}", "{}", "n=1"},
        {"{{ 'n=' ~ f }}", R"({"f": 1.0})", "n=1.0"},
        {"{{ 'a' ~ 1 ~ x }}", R"({"x": "b"})", "a1b"},
        {"{{ 'a' ~ o }}", R"({"o": {}})", err("Tried to concat a value that is not a string or a number from ident o")},
        {"{{ a.b.1 }}", R"({"a": {"b": [5, 6]}})", "6"},
        {"{{ a.b.01 }}", R"({"a": {"b": [5, 6]}})",
         err("Variable `a.b.01` not found in context while rendering '__vexa_one_off'")},
        {"{{ a[b] }}", R"({"a": ["x", "y"], "b": 1})", "y"},
        {"{{ a[k] }}", R"({"a": {"x y": 3}, "k": "x y"})", "3"},
        {"{{ a['p/q'] }}", R"({"a": {"p/q": 4}})", "4"},
        {"{{ a[0] }}", R"({"a": [9]})", "9"},
        {"{{ a[b] }}", R"({"a": [1], "b": true})",
         err("Only variables evaluating to String or Number can be used as index (`b` of `a[b]`)")},
        {"{{ a[c] }}", R"({"a": [1]})",
         err("Variable a[c] can not be evaluated because: Variable `c` not found in context while rendering "
             "'__vexa_one_off'")},
        {"{{ a[b] }}", R"({"a": [1], "b": 4})",
         err("Variable `a[b]` not found in context while rendering '__vexa_one_off': the evaluated version was "
             "`a.4`. Maybe the index is out of bounds?")},
        {"{{ __publish_context }}", R"({"b": 1, "a": "x"})", "{\n  \"a\": \"x\",\n  \"b\": 1\n}"},
    });
}

// The dump holds the argument a and the local s but not ctx, so a macro starts from a scope of its
// own and not from the render context.
TEST(EngineExpressions, PublishContextInsideMacro) {
    EXPECT_EQ(engine_test::render_named(
                  {{"m", "{% macro show(a) %}{% set s = 1 %}{{ __publish_context }}{% endmacro show %}"},
                   {"t", "{% import \"m\" as m %}{{ m::show(a=2) }}"}},
                  "t", R"({"ctx": 1})"),
              "{\n  \"a\": 2,\n  \"s\": 1\n}");
}

}  // namespace
