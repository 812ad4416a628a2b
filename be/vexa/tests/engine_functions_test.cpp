/*
 * Calls the built-in functions from templates and checks their results, their argument checks and
 * the wording of their errors. In an error the outer link has the name used in the template, while
 * the inner message has the function's own name; these differ for oops, random and env. Results
 * that depend on the clock or on chance are tested by shape or bounds, the rest by exact text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "engine_support.hpp"

namespace {

using engine_test::check_cases;
using engine_test::function_error;
using engine_test::render;

// The end is exclusive: start=2, end=10, step_by=3 gives 2, 5, 8. Equal bounds give an empty
// array, but a start past the end is an error. Negative numbers and floats are refused, even 5.0.
// A bad start is reported before the missing end.
TEST(EngineFunctions, Range) {
    // The size is worked out from the arguments and checked against the limit, so a huge end fails
    // at once. In the last row the step after ...614 would pass the unsigned 64-bit maximum and
    // wrap to 2, which is below the end again, so the loop must stop before adding.
    check_cases({
        {"{{ range(end=5) | json_encode }}", "{}", "[0,1,2,3,4]"},
        {"{{ range(start=2, end=10, step_by=3) | json_encode }}", "{}", "[2,5,8]"},
        {"{{ range(start=5, end=5) | json_encode }}", "{}", "[]"},
        {"{{ range(start=6, end=5) }}", "{}",
         function_error("range", "Function `range` was called with a `start` argument greater than the `end` one")},
        {"{{ range(end=-1) }}", "{}",
         function_error("range", "Function `range` received end=-1 but `end` can only be a number")},
        {"{{ range(end=5.0) }}", "{}",
         function_error("range", "Function `range` received end=5.0 but `end` can only be a number")},
        {"{{ range(5) }}", "{}", function_error("range", "Function `range` was called without a `end` argument")},
        {"{{ range(start='a') }}", "{}",
         function_error("range", "Function `range` received start=\"a\" but `start` can only be a number")},
        {"{{ range(end=5, step_by=-1) }}", "{}",
         function_error("range", "Function `range` received step_by=-1 but `step` can only be a number")},
        {"{{ range(end=5, step_by=0) }}", "{}",
         function_error("range", "Function `range` was called with a `step_by` argument of 0")},
        {"{{ range(end=big) }}", R"({"big": 18446744073709551615})",
         function_error("range",
                        "Function `range` would make 18446744073709551615 values, more than the limit of 1000000")},
        {"{{ range(start=s, end=e, step_by=4) | json_encode }}",
         R"({"s": 18446744073709551610, "e": 18446744073709551615})", "[18446744073709551610,18446744073709551614]"},
    });
}

// regex_match needs the whole output to fit the pattern. The fraction is optional, and without utc
// the offset depends on the machine's time zone, so just its form is checked.
TEST(EngineFunctions, Now) {
    EXPECT_TRUE(std::regex_match(render("{{ now(utc=true) }}"),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3,9})?\+00:00)")));
    EXPECT_TRUE(
        std::regex_match(render("{{ now() }}"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?[+-]\d\d:\d\d)")));
    EXPECT_EQ(render("{% set t = now(timestamp=true, utc=true) %}{{ t is number }}"), "true");
    // Flags must be real booleans; neither a non-empty string nor 1 is taken as true.
    EXPECT_EQ(render("{{ now(utc='yes') }}"),
              function_error("now", "Function `now` received utc=\"yes\" but `utc` can only be a boolean"));
    EXPECT_EQ(render("{{ now(utc=true, timestamp=1) }}"),
              function_error("now", "Function `now` received timestamp=1 but `timestamp` can only be a boolean"));
}

// The oops rows reach the same function under a second name, which shows in the inner messages
// that still say throw.
TEST(EngineFunctions, Throw) {
    check_cases({
        {"{{ throw(message='boom') }}", "{}", function_error("throw", "boom")},
        {"{{ oops(message='boom') }}", "{}", function_error("oops", "boom")},
        {"{{ oops(message=1) }}", "{}",
         function_error("oops", "Function `throw` received message=1 but `message` can only be a string")},
        {"{{ oops() }}", "{}", function_error("oops", "Function `throw` was called without a `message` argument")},
    });
}

TEST(EngineFunctions, Random) {
    // The start defaults to 0 and the end is exclusive, so 0 is the one possible draw and twenty
    // passes give twenty zeros.
    EXPECT_EQ(render("{% for i in range(end=20) %}{{ random(end=1) }}{% endfor %}"), std::string(20, '0'));
    // Bounds hold for any draw, so the loop cannot fail by chance.
    for (int i = 0; i < 50; ++i) {
        // stoll throws on text that is not a number, so an error from the render also ends the
        // test.
        auto n = std::stoll(render("{{ random(start=-5, end=5) }}"));
        EXPECT_GE(n, -5);
        EXPECT_LT(n, 5);
    }
    // An empty span, such as 3 to 3, is an error. The last row spans the full signed range, whose
    // width of 2^64 - 1 does not fit a signed 64-bit integer.
    check_cases({
        {"{{ random(start=0.5, end=3) }}", "{}",
         function_error("random", "Function `get_random` received start=0.5 but `start` can only be a number")},
        {"{{ random() }}", "{}", function_error("random", "Function `get_random` didn't receive an `end` argument")},
        {"{{ random(start=3, end=3) }}", "{}",
         function_error("random",
                        "Function `get_random` received start=3 and end=3 but `start` has to be less than `end`")},
        {"{% set r = random(start=lo, end=hi) %}{{ r is number }}",
         R"({"lo": -9223372036854775808, "hi": 9223372036854775807})", "true"},
    });
}

// A variable can be withheld because of its name or its value. Names are matched by word and
// without regard to case: API_KEY is withheld, while MONKEY and KEYBOARD_LAYOUT stay readable.
// DATABASE_URL is withheld for the login part in its value; the colon and at sign in SITE_URL come
// after the host and do no harm. The settings last for the rest of the process.
TEST(EngineFunctions, Env) {
    ::setenv("VEXA_TEST_PLAIN", "hello", 1);
    ::setenv("VEXA_TEST_API_KEY", "hidden", 1);
    ::setenv("vexa_test_secret_thing", "hidden", 1);
    ::setenv("VEXA_TEST_Passphrase", "hidden", 1);
    ::unsetenv("VEXA_TEST_UNSET");
    ::setenv("VEXA_TEST_MONKEY", "m", 1);
    ::setenv("VEXA_TEST_KEYBOARD_LAYOUT", "k", 1);
    ::setenv("VEXA_TEST_DB_PASS", "hidden", 1);
    ::setenv("VEXA_TEST_GITHUB_PAT", "hidden", 1);
    ::setenv("VEXA_TEST_NPM_CONFIG__AUTH", "hidden", 1);
    ::setenv("VEXA_TEST_DATABASE_URL", "postgres://u:pw@h/db", 1);
    ::setenv("VEXA_TEST_SITE_URL", "https://example.com/a:b@c", 1);
    // A withheld variable behaves just like an unset one: the default applies, or the error says
    // not found. The default keeps its type, and a null default still counts as given, so it
    // prints null and raises no error.
    check_cases({
        {"{{ env(name='VEXA_TEST_MONKEY') }}/{{ env(name='VEXA_TEST_KEYBOARD_LAYOUT') }}", "{}", "m/k"},
        {"{{ env(name='VEXA_TEST_DB_PASS', default='d') }}", "{}", "d"},
        {"{{ env(name='VEXA_TEST_GITHUB_PAT', default='d') }}", "{}", "d"},
        {"{{ env(name='VEXA_TEST_NPM_CONFIG__AUTH', default='d') }}", "{}", "d"},
        {"{{ env(name='VEXA_TEST_DATABASE_URL') }}", "{}",
         function_error("env", "Environment variable `VEXA_TEST_DATABASE_URL` not found")},
        {"{{ env(name='VEXA_TEST_SITE_URL') }}", "{}", "https://example.com/a:b@c"},
        {"{{ env(name='VEXA_TEST_PLAIN') }}", "{}", "hello"},
        {"{{ env(name='VEXA_TEST_UNSET', default=3) | json_encode }}", "{}", "3"},
        {"{{ env(name='VEXA_TEST_UNSET', default=n) | json_encode }}", R"({"n": null})", "null"},
        {"{{ env(name='VEXA_TEST_UNSET') }}", "{}",
         function_error("env", "Environment variable `VEXA_TEST_UNSET` not found")},
        {"{{ env(name='VEXA_TEST_API_KEY') }}", "{}",
         function_error("env", "Environment variable `VEXA_TEST_API_KEY` not found")},
        {"{{ env(name='vexa_test_secret_thing', default='d') }}", "{}", "d"},
        {"{{ env(name='VEXA_TEST_Passphrase', default='d') }}", "{}", "d"},
        {"{{ env(name=1) }}", "{}",
         function_error("env", "Function `get_env` received name=1 but `name` can only be a string")},
        {"{{ env() }}", "{}", function_error("env", "Function `get_env` didn't receive a `name` argument")},
    });
}

}  // namespace
