/*
 * Renders small templates that apply string filters and compares the text, or the chain of error
 * texts, with a table. A row holds the template, a JSON context and the expected outcome;
 * check_cases parses the context, renders with autoescape off and prints template and context on a
 * mismatch. filter_error wraps a filter's own message in the engine's outer texts, so a change in
 * either part fails the row. Rows share no state, and a mismatch does not stop the rows after it.
 * Several expressions in one template yield joined output, at times split by `|` or brackets.
 */
#include <gtest/gtest.h>

#include "engine_support.hpp"

namespace {

using engine_test::check_cases;
using engine_test::filter_error;

// Case mapping may change the length of the text: sharp s becomes SS, both in upper and as the
// first letter in capitalize. Lowering is context dependent too, since a sigma at the end of a
// word takes its final form. title starts a new word after an apostrophe or hyphen but not after
// an underscore, hence `It'S` and `X-Ray` beside `Snake_case`.
TEST(EngineStringFilters, CaseAndTrim) {
    // The trim_*_matches filters strip the pattern repeatedly: `ababc` without leading `ab` is
    // `c`. An empty pattern leaves `abc` whole, so that row reads `cabc`. Trimming counts the
    // ideographic space U+3000 as whitespace.
    check_cases({
        {"{{ s | upper }}", "{\"s\": \"stra\u00dfe\"}", "STRASSE"},
        {"{{ s | lower }}", "{\"s\": \"\u039f\u0394\u039f\u03a3\"}", "\u03bf\u03b4\u03bf\u03c2"},
        {"{{ 5 | upper }}", "{}",
         filter_error("upper", "Filter `upper` was called on an incorrect value: got `5` but expected a String")},
        {"{{ [1, 2] | lower }}", "{}",
         filter_error("lower", "Filter `lower` was called on an incorrect value: got `[1,2]` but expected a String")},
        {"{{ 'hELLO wORLD' | capitalize }}", "{}", "Hello world"},
        {"{{ s | capitalize }}", "{\"s\": \"\u00dfa\"}", "SSa"},
        {"{{ 'hELLO wORLD' | title }}|{{ \"it's\" | title }}|{{ 'snake_case' | title }}|{{ 'x-ray' | title }}", "{}",
         "Hello World|It'S|Snake_case|X-Ray"},
        {"[{{ s | trim }}][{{ s | trim_start }}][{{ s | trim_end }}]", "{\"s\": \"\u3000 a \\n\"}",
         "[a][a \n][\u3000 a]"},
        {"{{ 'ababc' | trim_start_matches(pat='ab') }}{{ 'abc' | trim_start_matches(pat='') }}", "{}", "cabc"},
        {"{{ s | trim_start_matches(pat='\\n') }}", R"({"s": "\n\nx"})", "x"},
        {"{{ 'cabab' | trim_end_matches(pat='ab') }}", "{}", "c"},
        {"{{ 'a' | trim_start_matches }}", "{}",
         filter_error("trim_start_matches", "Filter `trim_start_matches` expected an arg called `pat`")},
        {"{{ 'a' | trim_end_matches(pat=1) }}", "{}",
         filter_error(
             "trim_end_matches",
             "Filter `trim_end_matches` received an incorrect type for arg `pat`: got `1` but expected a String")},
    });
}

// truncate adds its ending when something is cut, and the ending does not count towards the
// length: length 2 with `!` gives `ab!`, and length 0 gives the bare ellipsis. It keeps a letter
// and its combining accent together, so length 1 of e, U+0301, x retains two code points. A
// positional 2 does not act as `length`.
TEST(EngineStringFilters, CuttingAndReplacing) {
    // An empty search text matches at each boundary, both ends included: replace gives `-a-b-c-`,
    // and split gives an empty piece first and last. Splitting an empty text yields one empty
    // piece, not an empty array.
    check_cases({
        {"{{ 'abcdef' | truncate(length=3) }}", "{}", "abc\u2026"},
        {"{{ 'abc' | truncate(length=3) }}", "{}", "abc"},
        {"{{ 'abc' | truncate(length=0) }}", "{}", "\u2026"},
        {"{{ 'abcdef' | truncate(length=2, end='!') }}", "{}", "ab!"},
        {"{{ s | truncate(length=1) }}", "{\"s\": \"e\u0301x\"}", "e\u0301\u2026"},
        {"{{ 'abcdef' | truncate(2) }}", "{}", "abcdef"},
        {"{{ 'a' | truncate(length=5.0) }}", "{}",
         filter_error("truncate",
                      "Filter `truncate` received an incorrect type for arg `length`: got `5.0` but expected a usize")},
        {"{{ 'abc' | replace(from='', to='-') }}", "{}", "-a-b-c-"},
        {"{{ 'aXbX' | replace(from='X', to='y') }}", "{}", "ayby"},
        {"{{ 'a' | replace }}", "{}", filter_error("replace", "Filter `replace` expected an arg called `from`")},
        {"{{ 'a' | replace(from='a') }}", "{}",
         filter_error("replace", "Filter `replace` expected an arg called `to`")},
        {"{{ 'a,,b' | split(pat=',') | json_encode }}", "{}", "[\"a\",\"\",\"b\"]"},
        {"{{ '' | split(pat=',') | json_encode }}", "{}", "[\"\"]"},
        {"{{ 'abc' | split(pat='') | json_encode }}", "{}", "[\"\",\"a\",\"b\",\"c\",\"\"]"},
        {"{{ '' | wordcount }}{{ s | wordcount }}", "{\"s\": \"  a\\tb\\n\"}", "02"},
    });
}

// In striptags a `<` followed by a space is plain text, while `<2` opens a tag that runs to the
// next `>`. So `1 <2 <b>3 <!-->4` loses `<2 <b>` and `<!-->` and leaves `1 3 4`. A `>` inside a
// longer comment does not end it.
TEST(EngineStringFilters, Markup) {
    check_cases({
        {"{{ s | linebreaksbr }}", R"({"s": "a\r\nb\nc\rd"})", "a<br>b<br>c\rd"},
        {"{{ s | nl2br }}", R"({"s": "a\nb"})", "a<br>b"},
        {"{{ s | striptags }}", R"({"s": "<p>Hi <!-- c --><b>there</b></p>"})", "Hi there"},
        {"{{ s | striptags }}", R"({"s": "a < b"})", "a < b"},
        {"{{ s | striptags }}", R"({"s": "<!-- a > b -->c<!--d\ne-->f"})", "cf"},
        {"{{ s | striptags }}", R"({"s": "1 <2 <b>3 <!-->4"})", "1 3 4"},
        {"{{ s | spaceless }}", R"({"s": "<a>\n  <b> a b </b>"})", "<a><b> a b </b>"},
        {"{{ '/' | escape }}{{ \"/'\" | escape_xml }}", "{}", "&#x2F;/&apos;"},
        {"{{ 1 | escape }}", "{}",
         filter_error("escape",
                      "Filter `escape_html` was called on an incorrect value: got `1` but expected a String")},
        {"{{ s | addslashes }}", R"({"s": "\\\"'"})", "\\\\\\\"\\'"},
    });
}

// urlencode keeps the slash, urlencode_strict encodes it and the hyphen as well; other letters are
// encoded per UTF-8 byte. slugify turns text into lower-case ASCII and joins the words with single
// hyphens, none at the ends, so `!!!` leaves nothing; the brackets make that visible.
TEST(EngineStringFilters, Encoding) {
    check_cases({
        {"{{ 'a b/c?d%' | urlencode }}", "{}", "a%20b/c%3Fd%"},
        {"{{ s | urlencode }}", "{\"s\": \"\u00e9\"}", "%C3%A9"},
        {"{{ 'a-b/c' | urlencode_strict }}", "{}", "a%2Db%2Fc"},
        {"{{ 'Hello, World!' | slugify }}", "{}", "hello-world"},
        {"{{ ' -a b- ' | slugify }}", "{}", "a-b"},
        {"{{ s | slugify }}", "{\"s\": \"Cr\u00e8me br\u00fbl\u00e9e\"}", "creme-brulee"},
        {"{{ s | slugify }}", "{\"s\": \"\u4e2d\u6587\"}", "zhong-wen"},
        {"{{ s | slugify }}", "{\"s\": \"e\u0301\"}", "e"},
        {"[{{ '!!!' | slugify }}]", "{}", "[]"},
        {"{{ s | slugify }}", "{\"s\": \"\u00c6 \u0416 \u20ac \u00a9 \u00df\"}", "ae-zh-eur-c-ss"},
    });
}

// Text that int cannot read gives the default, 0 unless set: `0x1f` in base 10 gives 0, and `0X1F`
// gives -1 because the upper-case prefix is not taken. Fractions are cut towards zero, and
// `1.0e30` stops at the largest 64-bit value.
TEST(EngineStringFilters, Numbers) {
    // Arguments are checked before the value: `true | int(base=-1)` reports the base, not the
    // boolean. For float, json_encode shows infinity and NaN as null, which tells them from the
    // default 0.0 given for `abc`.
    check_cases({
        {"{{ ' 42 ' | int }}", "{}", "42"},
        {"{{ '0x1f' | int(base=16) }}|{{ '0x1f' | int(base=10) }}|{{ '0X1F' | int(base=16, default=-1) }}", "{}",
         "31|0|-1"},
        {"{{ '-3.7' | int }}|{{ '1e3' | int }}|{{ '1.5e3' | int }}|{{ '1.0e30' | int }}|{{ 3.99 | int }}|{{ '+' | int "
         "}}",
         "{}", "-3|0|1500|9223372036854775807|3|0"},
        {"{{ true | int }}", "{}", filter_error("int", "Filter `int` received an unexpected type")},
        {"{{ true | int(base=-1) }}", "{}",
         filter_error("int", "Filter `int` received an incorrect type for arg `base`: got `-1` but expected a u32")},
        {"{{ '1' | int(default=1.5) }}", "{}",
         filter_error("int",
                      "Filter `int` received an incorrect type for arg `default`: got `1.5` but expected a i64")},
        {"{{ '12' | int(base=40) }}", "{}",
         filter_error(
             "int",
             "Filter `int` received an incorrect value for arg `base`: got `40`, only bases 2 to 36 are allowed")},
        {"{{ '12' | int(base=0) }}", "{}",
         filter_error(
             "int",
             "Filter `int` received an incorrect value for arg `base`: got `0`, only bases 2 to 36 are allowed")},
        {"{{ '-9223372036854775808' | int }}", "{}", "-9223372036854775808"},
        {"{{ ' 2.5 ' | float }}|{{ 'abc' | float | json_encode }}|{{ 'nan' | float | json_encode }}|{{ 'INF' | float | "
         "json_encode }}",
         "{}", "2.5|0.0|null|null"},
        {"{{ 3 | float | json_encode }}|{{ '1e400' | float | json_encode }}|{{ '.5' | float }}", "{}", "3.0|null|0.5"},
        {"{{ n | float }}", R"({"n": null})", filter_error("float", "Filter `float` received an unexpected type")},
        {"{{ n | float(default='x') }}", R"({"n": 1})",
         filter_error("float",
                      "Filter `float` received an incorrect type for arg `default`: got `\"x\"` but expected a f64")},
    });
}

}  // namespace
