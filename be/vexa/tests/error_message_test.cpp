/*
 * Checks the text a user sees for a template that cannot be parsed. Hand-made failures go straight
 * into parse_error_message to pin down the layout; broken templates go through the parser to pin
 * down which position and rules reach that layout. Between them, the fixed wording of single rules
 * is compared, as it is part of the same message. Expected messages are written in full, so
 * spaces, margins and the order of the rules count.
 */
#include "parser/error_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parser/parser.hpp"

namespace {

using vexa::parser::GrammarFailure;
using vexa::parser::parse_error_message;
using vexa::parser::Rule;

// The position is a byte offset from zero, while the message counts characters from one: after two
// accented letters of two bytes each, offset 4 is column 3. The rule lists are printed in the
// order given here, without sorting or merging.
GrammarFailure failure(std::size_t position, std::vector<Rule> expected, std::vector<Rule> unexpected = {}) {
    return GrammarFailure{position, std::move(expected), std::move(unexpected), false};
}

TEST(ParseErrorMessage, LaysOutPositionLineMarkerAndReason) {
    struct Case {
        const char* name;
        std::string text;
        GrammarFailure failure;
        std::string message;
    };
    // Two descriptions are joined by `or`, three or more by commas with one before `or`, and
    // unexpected rules come ahead of expected ones. A line ending is drawn as a visible symbol
    // when the failure sits on it and dropped when the failure is inside the line. A failure after
    // the final line feed belongs to a new, empty line.
    const std::vector<Case> cases = {
        {"first column", "{{", failure(0, {Rule::EOI}),
         " --> 1:1\n  |\n1 | {{\n  | ^---\n  |\n  = expected end of input"},
        {"two rules", "ab", failure(1, {Rule::int_, Rule::float_}),
         " --> 1:2\n  |\n1 | ab\n  |  ^---\n  |\n  = expected an integer or a float"},
        {"three rules take a comma before or", "x", failure(0, {Rule::op_or, Rule::op_and, Rule::filter}),
         " --> 1:1\n  |\n1 | x\n  | ^---\n  |\n  = expected `or`, `and`, or a filter"},
        {"both lists", "x", failure(0, {Rule::content}, {Rule::tag_start}),
         " --> 1:1\n  |\n1 | x\n  | ^---\n  |\n  = unexpected tag; expected some content"},
        {"unexpected only", "x", failure(0, {}, {Rule::variable_start, Rule::tag_start}),
         " --> 1:1\n  |\n1 | x\n  | ^---\n  |\n  = unexpected a variable start (`{{`) or tag"},
        {"no rules", "x", failure(0, {}), " --> 1:1\n  |\n1 | x\n  | ^---\n  |\n  = unknown parsing error"},
        {"shared descriptions all shown", "x", failure(0, {Rule::macro_fn, Rule::macro_fn_wrapper}),
         " --> 1:1\n  |\n1 | x\n  | ^---\n  |\n  = expected a macro function or a macro function"},
        {"tabs kept in the underline", "a\n\tb c", failure(5, {Rule::ident}),
         " --> 2:4\n  |\n2 | \tb c\n  | \t  ^---\n  |\n  = expected an identifier (must start with a-z)"},
        {"line ten widens the margin", std::string(9, '\n').append("abc"), failure(11, {Rule::text}),
         "  --> 10:3\n   |\n10 | abc\n   |   ^---\n   |\n   = expected some text"},
        {"at a line feed the line ending shows", "ab\ncd", failure(2, {Rule::EOI}),
         " --> 1:3\n  |\n1 | ab\u240A\n  |   ^---\n  |\n  = expected end of input"},
        {"inside a line the line ending goes", "ab\ncd\nef", failure(4, {Rule::EOI}),
         " --> 2:2\n  |\n2 | cd\n  |  ^---\n  |\n  = expected end of input"},
        {"after a final line feed", "ab\n", failure(3, {Rule::EOI}),
         " --> 2:1\n  |\n2 | \n  | ^---\n  |\n  = expected end of input"},
        {"carriage return line feed is one line end", "ab\r\ncd", failure(5, {Rule::EOI}),
         " --> 2:2\n  |\n2 | cd\n  |  ^---\n  |\n  = expected end of input"},
        {"carriage return at the failure shows", "ab\r\ncd", failure(2, {Rule::EOI}),
         " --> 1:3\n  |\n1 | ab\u240D\u240A\n  |   ^---\n  |\n  = expected end of input"},
        {"columns count characters", "\u00e9\u00e9x", failure(4, {Rule::EOI}),
         " --> 1:3\n  |\n1 | \u00e9\u00e9x\n  |   ^---\n  |\n  = expected end of input"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_error_message(c.text, c.failure), c.message) << c.name;
    }
}

TEST(ParseErrorMessage, EveryRuleHasItsDescription) {
    EXPECT_EQ(vexa::parser::rule_description(Rule::include_tag), "an include tag (`{% include \"...\" %}`)");
    EXPECT_EQ(vexa::parser::rule_description(Rule::test_args),
              "a list of test arguments (any expression including arrayss)");
    EXPECT_EQ(vexa::parser::rule_description(Rule::for_tag), "a forloop (`{% for i in something %}...{% endfor %}");
    EXPECT_EQ(vexa::parser::rule_description(Rule::set_tag), "a `set` tag`");
    EXPECT_EQ(vexa::parser::rule_description(Rule::template_), "a template");
    // The enumerators end in an underscore because `template` and `int` are C++ keywords; the
    // rule's name comes without it.
    EXPECT_EQ(vexa::parser::rule_name(Rule::template_), "template");
    EXPECT_EQ(vexa::parser::rule_name(Rule::int_), "int");
}

// Real parse failures: the position and reason the grammar reports.
TEST(ParseErrorMessage, RealFailuresPointAtTheFarthestPosition) {
    struct Case {
        const char* text;
        const char* message;
    };
    // A failure inside a string literal is reported where the literal starts, as in the first row.
    // In the row with `a < b < c` the second `<` stands at column 10, and no comparison operator
    // is among the expected rules, since one comparison is complete by then.
    const std::vector<Case> cases = {
        {"{{ 'abc }}",
         " --> 1:4\n  |\n1 | {{ 'abc }}\n  |    ^---\n  |\n  = expected a value that can be negated or an array of "
         "values"},
        {"{% if a %}x{% endfi %}",
         " --> 1:12\n  |\n1 | {% if a %}x{% endfi %}\n  |            ^---\n  |\n"
         "  = unexpected tag; expected an `elif` tag, an `else` tag, an endif tag (`{% endif %}`), or some content"},
        {"Hello\n{{ a < b < c }}",
         " --> 2:10\n  |\n2 | {{ a < b < c }}\n  |          ^---\n  |\n"
         "  = expected `or`, `and`, `+`, `-`, `*`, `/`, `%`, a filter, or a variable end (`}}`)"},
        {"{% block a %}{{ x }}",
         " --> 1:21\n  |\n1 | {% block a %}{{ x }}\n  |                     ^---\n  |\n"
         "  = expected tag or some content"},
        // everything failed at the start, so the entry rule stands for it all
        {"{% break %}", " --> 1:1\n  |\n1 | {% break %}\n  | ^---\n  |\n  = expected a template"},
        {"{{ x }",
         " --> 1:6\n  |\n1 | {{ x }\n  |      ^---\n  |\n"
         "  = expected `or`, `and`, `not`, `<=`, `>=`, `<`, `>`, `==`, `!=`, `+`, `-`, `*`, `/`, `%`, a filter, or "
         "a variable end (`}}`)"},
    };
    for (const auto& c : cases) {
        auto result = vexa::parser::parse(c.text);
        // Stops the test if the text was accepted, because the lines below read the error, which
        // exists for a rejected text alone.
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().message(), c.message) << c.text;
        // The position and reason are the whole error; nothing is chained below it.
        EXPECT_TRUE(result.error().causes().empty());
    }
}

TEST(ParseErrorMessage, NestingLimitHasItsOwnReason) {
    const std::string text = "{{ " + std::string(5000, '(') + "1" + std::string(5000, ')') + " }}";
    auto result = vexa::parser::parse(text);
    ASSERT_FALSE(result);
    const std::string& message = result.error().message();
    // The column is left open and the two ends of the message are compared, so the exact depth at
    // which the parser gives up can change without touching this test.
    EXPECT_TRUE(message.starts_with(" --> 1:")) << message;
    EXPECT_TRUE(message.ends_with("  = the template nests too deeply to be parsed")) << message;
}

}  // namespace
