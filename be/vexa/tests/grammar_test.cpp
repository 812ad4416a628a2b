/*
 * Pins down the template grammar on its own, without rendering: which texts it accepts, what match
 * tree it builds, and what it reports on failure. The helpers turn a tree or failure into one
 * string, so comparisons are plain string equality; shape shows rules and leaf text, spans shows
 * rules and offsets. The tables state fixed expectations, while the later tests compare two ways
 * of parsing the same text, with and without memoisation or as a tree and item by item, and need
 * no expected tree. The last test bounds the nesting depth.
 */
#include "parser/grammar.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using vexa::parser::GrammarFailure;
using vexa::parser::GrammarOptions;
using vexa::parser::Rule;
using vexa::parser::RuleMatch;
using vexa::parser::VexaParser;

// rule("text") for a match without children, rule[child, child] otherwise.
std::string shape(RuleMatch m) {
    std::string out(vexa::parser::rule_name(m.rule()));
    // A leaf shows the exact text it matched, so whitespace taken into a leaf is visible, as in
    // `op_not` with its trailing tab. A match with children shows no text of its own.
    if (m.children().empty()) return out + "(\"" + std::string(m.as_str()) + "\")";
    out += "[";
    bool first = true;
    for (RuleMatch child : m.children()) {
        if (!first) out += ", ";
        first = false;
        out += shape(child);
    }
    return out + "]";
}

// The same with spans, for comparing two parses exactly.
std::string spans(RuleMatch m) {
    // Offsets separate trees that have the same shape but divide the text differently. For an
    // empty text the result is `template@0-0[EOI@0-0[] ]`, the blank after each child included.
    std::string out = std::string(vexa::parser::rule_name(m.rule())) + "@" + std::to_string(m.start()) + "-" +
                      std::to_string(m.end()) + "[";
    for (RuleMatch child : m.children()) out += spans(child) + " ";
    return out + "]";
}

// Gives one string for either result, so two parses can be compared without first asking whether
// they succeeded. A failure lists its rules in reported order, which makes the order part of the
// comparison.
std::string outcome(std::string_view text, const GrammarOptions& options = {}) {
    auto result = VexaParser::parse(text, options);
    if (result) return spans(result->root());
    std::string out = "fail@";
    out += std::to_string(result.error().position);
    out += " expected:";
    for (Rule r : result.error().expected) out.append(" ").append(vexa::parser::rule_name(r));
    out += " unexpected:";
    for (Rule r : result.error().unexpected) out.append(" ").append(vexa::parser::rule_name(r));
    return out;
}

// The match of the first construct of a one-construct template: template[content[X], EOI].
std::string first_construct(std::string_view text) {
    auto result = VexaParser::parse(text);
    if (!result) return "fail";
    // Index 0 is there for accepted text, since even an empty template has its EOI child. Anything
    // after the first construct is ignored: for `{% raw %}a{% endraw %}b` the shape ends at the
    // endraw tag.
    RuleMatch first = result->root().children()[0];
    // Body constructs sit inside a `content` match, which is peeled off here; items outside one,
    // such as a leading comment, are shown as they are.
    return shape(first.rule() == Rule::content ? first.children()[0] : first);
}

bool accepted(std::string_view text) { return VexaParser::parse(text).has_value(); }

// Acceptance is about syntax alone, so names such as `f` or `xs` need not exist. Several rows hold
// two or more constructs, and such a row is accepted when each of them is.
TEST(Grammar, AcceptsAndRejectsTheDocumentedForms) {
    struct Case {
        const char* text;
        bool accepted;
    };
    // Place decides as much as form. `break` passes in a loop, also under `if` or in the loop's
    // `else`, but not inside a filter section within the loop; a block is refused directly in a
    // loop yet accepted when a filter section stands between. A call takes at most one positional
    // argument, and it comes first: `f(x, y=2)` passes, `f(x, y)` and `f(y=2, x)` do not. A
    // trailing comma is fine in calls and arrays but not in tester arguments or macro parameters.
    // `{{ trueish }}` is refused while `{{ trueish ~ 'x' }}` passes.
    const std::vector<Case> cases = {
        // loops
        {"{% for k, v in m %}{% endfor %}", true},
        {"{% for k,v in m %}{% endfor %}", true},
        {"{% for k , v in m %}{% endfor %}", false},
        {"{% for x in a or b %}{% endfor %}", false},
        {"{% for c in 'abc' %}{% endfor %}", false},
        {"{% for x inside %}{% endfor %}", false},
        {"{% for x in items | reverse %}{% endfor %}", true},
        {"{% for x in [1, 2] %}{% endfor %}", true},
        {"{% for in in xs %}{% endfor %}", true},
        {"{% for x in xs %}a{% else %}b{% else %}c{% endfor %}", true},
        // includes and the head
        {"{% include 'a.html' optional %}", true},
        {"{% include 'a.html'optional %}", true},
        {"{% include ['a.html', 'b.html'] optional %}", true},
        {"{% include name %}", false},
        {"{% include 'a.html' optional optional %}", false},
        {"{% extends ['a.html'] %}", false},
        {"{# c #}{% extends 'base.html' %}", true},
        {"{% import 'm.html' as m %}{% extends 'base.html' %}", true},
        {" {# c #}{% extends 'base.html' %}", false},
        {"{% import 'a' as a %}{# c #}{% import 'b' as b %}", false},
        {"{% extends 'a' %}{% extends 'b' %}", false},
        {"Hello{% import 'm.html' as m %}", false},
        // keywords need whitespace after them
        {"{% if(x) %}{% endif %}", false},
        {"{% include'a.html' %}", false},
        {"{% blockname %}{% endblock %}", false},
        {"{% set_globalx = 1 %}", false},
        {"{%if x%}{%endif%}", true},
        {"{%- if x -%}{%- endif -%}", true},
        {"{% if x %}{%else%}{% endif %}", true},
        {"{% if x %}{% else if y %}{% endif %}", false},
        {"{% if x %}{% endif x %}", false},
        {"{% if a %}x{% else %}y{% elif b %}z{% endif %}", false},
        // blocks, macros, break and continue by place
        {"{% block a %}{% endblock %}", true},
        {"{% block a %}{% endblock content %}", true},
        {"{% block a %}{% endblockcontent %}", true},
        {"{% for x in xs %}{% break %}{% continue %}{% endfor %}", true},
        {"{% for x in xs %}{% else %}{% break %}{% endfor %}", true},
        {"{% for x in xs %}{% if a %}{% break %}{% endif %}{% endfor %}", true},
        {"{% for x in xs %}{% filter upper %}{% break %}{% endfilter %}{% endfor %}", false},
        {"{% break %}", false},
        {"{% if a %}{% macro m() %}{% endmacro %}{% endif %}", true},
        {"{% block b %}{% macro m() %}{% endmacro %}{% endblock %}", false},
        {"{% for x in xs %}{% block b %}{% endblock %}{% endfor %}", false},
        {"{% macro m() %}{% block b %}{% endblock %}{% endmacro %}", false},
        {"{% filter upper %}{% block b %}{% endblock %}{% endfilter %}", true},
        {"{% for x in xs %}{% filter upper %}{% block b %}{% endblock %}{% endfilter %}{% endfor %}", true},
        // comments, raw
        {"{##}", false},
        {"{#-#}", false},
        {"{#--#}", false},
        {"{# note -#}", true},
        {"{% raw %}{% endraw %}", true},
        {"{%raw%}x{%endraw%}", true},
        {"{%-   raw   -%}x{% endraw %}", true},
        {"{% raw %}x", false},
        {"{# open", false},
        {"{", true},
        {"}} %} #}", true},
        {"", true},
        // expressions
        {"{{ f(x) }}{{ f('key') }}{{ f([1, 2]) }}{{ f(x, y=2) }}", true},
        {"{{ f(y=2, x) }}", false},
        {"{{ f(x, y) }}", false},
        {"{{ f() }}{{ ns::m() }}", true},
        {"{{ f(,) }}", false},
        {"{{ f(a=1,) }}{{ f(x,) }}{{ [1, 2,] }}{{ ['a', 'b',] }}", true},
        {"{{ x is divisibleby(3,) }}", false},
        {"{% macro m(a, b,) %}{% endmacro %}", false},
        {"{{ [] }}", true},
        {"{{ x is defined() }}", false},
        {"{{ a < b < c }}", false},
        {"{{ a == b and c != d }}", true},
        {"{{ [not a, b + 1, 'x' ~ y, c in d] }}", true},
        {"{{ [a or b] }}", false},
        {"{{ [[1]] }}", false},
        {"{{ (a | f) + b }}", false},
        {"{{ a | upper ~ b }}", false},
        {"{{ (a ~ b) }}", false},
        {"{{ 'a' + 1 }}", false},
        {"{{ [1, 2] | length }}", true},
        {"{{ [1, 2] | length > 1 }}", false},
        {"{{ x in [1, 2] }}", true},
        {"{{ (a + b) * c }}", true},
        {"{{ (a and b) or c }}", false},
        {"{{ (a == b) }}", false},
        {"{{ not not a }}", false},
        {"{{ a not in b }}{{ not a in b }}", true},
        {"{{ a in[1, 2] }}", true},
        {"{{ x.y is defined }}", true},
        {"{{ x['k'] is defined }}", false},
        {"{{ 1 is odd }}", false},
        {"{{ trueish }}", false},
        {"{{ false_flag | upper }}", false},
        {"{{ trueish ~ 'x' }}{{ a in falsey }}", true},
        {"{{ a.b(1) }}", false},
        {"{{ x | a.b }}", false},
        {"{{ a::b::c() }}", false},
        {"{% macro m(a, b=1, c='x', d=true, e=-1.5) %}{% endmacro %}", true},
        {"{% macro m(a = 1) %}{% endmacro %}", false},
        {"{% macro m( a , b=1 ) %}{% endmacro %}", true},
        {"{% macro m(a=b) %}{% endmacro %}", false},
        {"{% macro m(a=[1]) %}{% endmacro %}", false},
        {"{{ 2 - -1 }}{{ a -1 }}", true},
        {"{{ -a }}", false},
        {"{{ not(a) }}", true},
        {"{% set a.b = 1 %}", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(accepted(c.text), c.accepted) << c.text;
    }
}

// Shapes are compared in full, wrapper levels included: a lone `a` still sits under logic_expr,
// logic_val, comparison_expr and the levels below. A wrapper added or removed in the grammar
// therefore changes many rows at once.
TEST(Grammar, MatchTreesHaveTheDocumentedShape) {
    struct Case {
        const char* text;
        const char* shape;
    };
    // Some texts split in ways that surprise. The dash in `{{-1}}` belongs to the delimiter and
    // leaves 1, while `{{ -1}}` holds -1. `is nothing` reads as `not` followed by a tester called
    // `hing`, and `x inside` as `in` followed by `side`. `super()` directly in a block is a
    // super_tag, but within a loop in that block it is an ordinary fn_call. A path such as
    // `a[b.c[0]]` stays one leaf, and a positional argument appears as kwarg_omit_indent.
    const std::vector<Case> cases = {
        {"{{ a + 1 > b | length }}",
         "variable_tag[variable_start(\"{{\"), logic_expr[logic_val[comparison_expr[comparison_val["
         "basic_expr_filter[basic_expr[dotted_square_bracket_ident(\"a\"), op_plus(\"+\"), int(\"1\")]]], "
         "op_gt(\">\"), comparison_val[basic_expr_filter[basic_expr[dotted_square_bracket_ident(\"b\")], "
         "filter[ident(\"length\")]]]]]], variable_end(\"}}\")]"},
        {"{{-1}}",
         "variable_tag[variable_start(\"{{-\"), logic_expr[logic_val[comparison_expr[comparison_val["
         "basic_expr_filter[basic_expr[int(\"1\")]]]]]], variable_end(\"}}\")]"},
        {"{{ -1}}",
         "variable_tag[variable_start(\"{{\"), logic_expr[logic_val[comparison_expr[comparison_val["
         "basic_expr_filter[basic_expr[int(\"-1\")]]]]]], variable_end(\"}}\")]"},
        {"{{ a -}}",
         "variable_tag[variable_start(\"{{\"), logic_expr[logic_val[comparison_expr[comparison_val["
         "basic_expr_filter[basic_expr[dotted_square_bracket_ident(\"a\")]]]]]], variable_end(\"-}}\")]"},
        {"{# note -#}", "comment_tag[comment_start(\"{#\"), comment_text(\" note \"), comment_end(\"-#}\")]"},
        {"{% raw %}{{ x }}{% endraw %}",
         "raw[raw_tag[tag_start(\"{%\"), tag_end(\"%}\")], raw_text(\"{{ x }}\"), "
         "endraw_tag[tag_start(\"{%\"), tag_end(\"%}\")]]"},
        {"{% raw %}a{% endraw %}b",
         "raw[raw_tag[tag_start(\"{%\"), tag_end(\"%}\")], raw_text(\"a\"), "
         "endraw_tag[tag_start(\"{%\"), tag_end(\"%}\")]]"},
        {"{% include 'a.html'optional %}",
         "include_tag[tag_start(\"{%\"), string(\"'a.html'\"), ignore_missing(\"optional\"), tag_end(\"%}\")]"},
        {"{% if a %} {% endif %}",
         "content_if[if_tag[tag_start(\"{%\"), logic_expr[logic_val[comparison_expr[comparison_val["
         "basic_expr_filter[basic_expr[dotted_square_bracket_ident(\"a\")]]]]]], tag_end(\"%}\")], "
         "content[text(\" \")], endif_tag[tag_start(\"{%\"), tag_end(\"%}\")]]"},
        {"{% block a %}{{ super() }}{% for x in y %}{{super()}}{% endfor %}{% endblock %}",
         "block[block_tag[tag_start(\"{%\"), ident(\"a\"), tag_end(\"%}\")], block_content[super_tag["
         "variable_start(\"{{\"), variable_end(\"}}\")]], block_content[forloop[for_tag[tag_start(\"{%\"), "
         "ident(\"x\"), basic_expr_filter[basic_expr[dotted_square_bracket_ident(\"y\")]], tag_end(\"%}\")], "
         "for_content[variable_tag[variable_start(\"{{\"), logic_expr[logic_val[comparison_expr[comparison_val["
         "basic_expr_filter[basic_expr[fn_call[ident(\"super\")]]]]]]], variable_end(\"}}\")]], "
         "endfor_tag[tag_start(\"{%\"), tag_end(\"%}\")]]], endblock_tag[tag_start(\"{%\"), tag_end(\"%}\")]]"},
        {"{{ x is nothing }}",
         "variable_tag[variable_start(\"{{\"), logic_expr[logic_val[comparison_expr[comparison_val["
         "basic_expr_filter[basic_expr[test_not[dotted_ident(\"x\"), test_call[ident(\"hing\")]]]]]]]], "
         "variable_end(\"}}\")]"},
        {"{{ x inside }}",
         "variable_tag[variable_start(\"{{\"), logic_expr[logic_val[in_cond[basic_expr_filter[basic_expr["
         "dotted_square_bracket_ident(\"x\")]], in_cond_container[dotted_square_bracket_ident(\"side\")]]]], "
         "variable_end(\"}}\")]"},
        {"{{ a[b.c[0]] }}",
         "variable_tag[variable_start(\"{{\"), logic_expr[logic_val[comparison_expr[comparison_val["
         "basic_expr_filter[basic_expr[dotted_square_bracket_ident(\"a[b.c[0]]\")]]]]]], variable_end(\"}}\")]"},
        {"{{ f(a == b) }}",
         "variable_tag[variable_start(\"{{\"), logic_expr[logic_val[comparison_expr[comparison_val["
         "basic_expr_filter[basic_expr[fn_call[ident(\"f\"), kwarg_omit_indent[logic_expr[logic_val["
         "comparison_expr[comparison_val[basic_expr_filter[basic_expr[dotted_square_bracket_ident(\"a\")]]], "
         "op_eq(\"==\"), comparison_val[basic_expr_filter[basic_expr[dotted_square_bracket_ident(\"b\")]]]]]]]]]]]]]], "
         "variable_end(\"}}\")]"},
        {"{{ not\ta }}",
         "variable_tag[variable_start(\"{{\"), logic_expr[logic_val[op_not(\"not\t\"), comparison_expr["
         "comparison_val[basic_expr_filter[basic_expr[dotted_square_bracket_ident(\"a\")]]]]]], "
         "variable_end(\"}}\")]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first_construct(c.text), c.shape) << c.text;
    }
}

TEST(Grammar, NodeSpansKeepTheWhitespaceTheyConsumed) {
    auto result = VexaParser::parse("{{ a }}");
    ASSERT_TRUE(result);
    // Goes from the root to its content, then to the variable_tag, and takes child 1, the
    // expression, because child 0 is the opening delimiter.
    RuleMatch m = result->root().children()[0].children()[0].children()[1];
    std::vector<std::string> texts;
    // Follows the first child down to the leaf and records the text before testing for children,
    // so the leaf itself is recorded as well.
    while (true) {
        texts.emplace_back(m.as_str());
        if (m.children().empty()) break;
        m = m.children()[0];
    }
    // Six nested levels keep the blank before `}}` and the identifier at the bottom does not. Code
    // that needs the bare name has to read the leaf, not a wrapper around it.
    EXPECT_EQ(texts, (std::vector<std::string>{"a ", "a ", "a ", "a ", "a ", "a ", "a"}));

    auto empty = VexaParser::parse("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(shape(empty->root()), "template[EOI(\"\")]");

    auto head = VexaParser::parse("{% import 'm.html' as m %}\nHello");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->root().children().size(), 3u);
    // A line feed after an import at the head belongs to the import's match: 26 characters of tag
    // and one line feed, so `Hello` starts at offset 27 and EOI at 32.
    EXPECT_EQ(head->root().children()[0].as_str(), "{% import 'm.html' as m %}\n");
    EXPECT_EQ(shape(head->root().children()[1]), "content[text(\"Hello\")]");
    EXPECT_EQ(head->root().children()[2].start(), 32u);
}

// The lists are compared with their order and with rule names rather than descriptions, so this
// holds even if the wording of the messages changes.
TEST(Grammar, FailureReportNamesTheRulesAtTheFarthestPosition) {
    struct Case {
        const char* text;
        const char* report;
    };
    // Offsets count from zero, so a position equal to the length means the end of the text: `{{ a`
    // fails at 4 and `{# open` at 7. In the row with `endfi` the failure is at 11, just after the
    // `x`, where the tag opens, and not at the misspelt word.
    const std::vector<Case> cases = {
        {"{{ a",
         "fail@4 expected: op_or op_and op_not op_lte op_gte op_lt op_gt op_eq op_ineq op_plus op_minus "
         "op_times op_slash op_modulo filter variable_end unexpected:"},
        {"x {% extends 'a' %}", "fail@2 expected: EOI content unexpected: tag_start"},
        {"{% if a %}x{% endfi %}", "fail@11 expected: elif_tag else_tag endif_tag content unexpected: tag_start"},
        // a mismatch inside an atomic rule is reported at the rule's start
        {"{{ 'abc }}", "fail@3 expected: logic_val array unexpected:"},
        // an unclosed comment: its text runs to the end, where the closing delimiter is missing
        {"{# open", "fail@7 expected: comment_end unexpected:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.text), c.report) << c.text;
    }
}

// Nested calls: memoised and plain runs must agree exactly, trees and failure reports alike.
TEST(Grammar, MemoisationChangesNothingButSpeed) {
    // The pieces are fragments, with openers, closers and keywords apart, so a random join may be
    // a valid template, a broken one or plain text. Many carry their own blanks, because
    // whitespace decides how several keywords are read.
    const std::vector<std::string> pieces = {
        "{{ ",  " }}",   "{% ",  " %}",  "{# c #}", "f(",     ")",       "ns::m(",   "x",       "a.b",    "[0]",
        "'s'",  "1",     "-2",   "1.5",  " + ",     " - ",    " * ",     " | upper", " | f(1)", " ~ ",    " == ",
        " < ",  " and ", " or ", "not ", " in ",    " is ",   "defined", ",",        "=",       "[",      "]",
        "(",    " ",     "\n",   "if ",  "endif",   "for ",   "endfor",  "else",     "set ",    "block ", "endblock",
        "true", "text",  "{%- ", " -%}", "raw",     "endraw", "y=",      "macro ",   "endmacro"};
    // The seed is fixed, so a run of the same build repeats the same texts. Both random loops draw
    // from this one generator: adding a piece, a case or a draw changes the texts that follow.
    std::mt19937 random(7);
    GrammarOptions plain;
    plain.memoise = false;
    for (int round = 0; round < 4000; ++round) {
        std::string text;
        // Between 1 and 14 pieces, as the remainder runs from 0 to 13.
        const int n = 1 + static_cast<int>(random() % 14);
        for (int i = 0; i < n; ++i) text += pieces[random() % pieces.size()];
        // Stops at the first difference and prints the text that caused it, which is enough to
        // repeat the case alone.
        ASSERT_EQ(outcome(text), outcome(text, plain)) << text;
    }
    // Nested expressions, whole and with one character dropped.
    std::function<std::string(int)> expression = [&](int depth) -> std::string {
        // At depth 0 the choice is limited to the four cases without recursion, and each recursive
        // case passes a smaller depth, so the recursion ends. Above that, 4 of the 13 picks are
        // still leaves, which keeps many expressions short.
        const int pick = depth <= 0 ? static_cast<int>(random() % 4) : static_cast<int>(random() % 13);
        // The cases are combined without regard to what the grammar allows. An array picked inside
        // an array gives `[[`, which the acceptance table refuses, so rejected texts arise here
        // even before a character is dropped.
        switch (pick) {
            case 0: return "x";
            case 1: return "12";
            case 2: return "'s'";
            case 3: return "a.b[0]";
            case 4: return "f(" + expression(depth - 1) + ", k=" + expression(depth - 1) + ")";
            case 5: return expression(depth - 1) + " | g(" + expression(depth - 1) + ")";
            case 6: return "[" + expression(depth - 1) + ", " + expression(depth - 1) + "]";
            case 7: return "(" + expression(depth - 1) + " + " + expression(depth - 1) + ")";
            case 8: return expression(depth - 1) + " and not " + expression(depth - 1);
            case 9: return "x is t(" + expression(depth - 1) + ")";
            case 10: return expression(depth - 1) + " in " + expression(depth - 1);
            case 11: return "ns::m(" + expression(depth - 1) + ")";
            default: return expression(depth - 1) + " ~ " + expression(depth - 1);
        }
    };
    for (int round = 0; round < 1500; ++round) {
        std::string text = "{% if " + expression(4) + " %}{{ " + expression(4) + " }}{% endif %}";
        // Odd rounds lose one character at a random place, which leaves a nearly valid text. Such
        // a text can fail deep inside nested calls, where a remembered result must bring back the
        // same failure report as a fresh attempt. The text is never empty, so the remainder is
        // well defined.
        if (round % 2 == 1) text.erase(random() % text.size(), 1);
        ASSERT_EQ(outcome(text), outcome(text, plain)) << text;
    }
    // Calls within calls make the parser try the same inner text under several rules, the case
    // where memoised results are reused. The second entry is the first without its last closing
    // parenthesis, and the third lacks one in its `else` branch, so failure reports are compared
    // too.
    const std::vector<std::string> fixed = {
        "{{ f(g(h(1, a=x | upper), b=[1, 2]), c=ns::m(x)) }}",
        "{{ f(g(h(1, a=x | upper), b=[1, 2]), c=ns::m(x) }}",
        "{% if f(x) == g(y) and not h(z) in k %}{{ f(f(f(x))) }}{% else %}{{ f(f(f(x)) }}{% endif %}",
        "{% for a in f(g(x)) | h(1) %}{{ a is divisibleby(f(2)) }}{% endfor %}",
    };
    for (const auto& text : fixed) EXPECT_EQ(outcome(text), outcome(text, plain)) << text;
}

// The items handed over one at a time are the children of the whole tree's `template` match, and
// a rejected text fails alike.
TEST(Grammar, ItemsHandedOverAreTheTemplateChildren) {
    // Each item is turned into text during the callback, so nothing of the match is kept once it
    // returns.
    auto items_outcome = [](std::string_view text) {
        std::string items;
        auto result = VexaParser::parse_items(text, [&](RuleMatch item) { items += spans(item) + " "; });
        // On failure the collected items are dropped, as some may have been handed over before the
        // failing position was reached. The report then comes from the whole-tree parse, so for a
        // rejected text the comparison shows that both entry points refuse it.
        return result ? items : outcome(text);
    };
    // Leaves out the root itself and joins the spans of its children in the same format as above,
    // a blank after each, so that equal items give equal strings.
    auto tree_outcome = [](std::string_view text) {
        auto result = VexaParser::parse(text);
        if (!result) return outcome(text);
        std::string items;
        for (RuleMatch child : result->root().children()) items += spans(child) + " ";
        return items;
    };
    // Three of the texts are refused: one has a blank before its `extends`, one breaks off after
    // three complete constructs, and one lacks a closing parenthesis inside an `if`. The empty
    // text still yields one item, EOI.
    const std::vector<std::string> texts = {
        "",
        "plain text",
        "{# c #}{# d #}{% extends 'a' %}{% import 'm' as m %}{% block b %}{{ m::f(x=1) }}{% endblock %}",
        "{% import 'm' as m %}{% import 'n' as n %} {% extends 'a' %}x{{ 1 }}{{ f(g(h(1))) | upper }}",
        "{% for x in xs %}{% if x %}{{ x | f(a=[1, 2]) }}{% else %}{% break %}{% endif %}{% endfor %}",
        "{{ 1 }}{{ 2 }}{% set a = f(b) %}{{ a",
        "{% if a %}{{ f(f(f(x)) }}{% endif %}",
        "{% raw %}{{ x }}{% endraw %}{% filter upper %}y{% endfilter %}",
    };
    for (const auto& text : texts) EXPECT_EQ(items_outcome(text), tree_outcome(text)) << text;
}

// Recursive parsing uses stack for each open parenthesis, so depth has to be limited by a count
// that ends in an ordinary failure. Running out of stack would end the whole test program, not
// just this test.
TEST(Grammar, DeepNestingFailsInsteadOfOverflowing) {
    const std::string deep = "{{ " + std::string(100000, '(') + "1" + std::string(100000, ')') + " }}";
    auto result = VexaParser::parse(deep);
    ASSERT_FALSE(result);
    // The flag tells this failure from a syntax error; the parentheses here are balanced, so depth
    // is the sole reason for refusal.
    EXPECT_TRUE(result.error().too_deep);

    // The lower bound of the limit: 200 levels have to parse. A change to the limit, or to the
    // stack used per level, must keep both halves of this test true.
    const std::string fine = "{{ " + std::string(200, '(') + "1" + std::string(200, ')') + " }}";
    EXPECT_TRUE(VexaParser::parse(fine));
}

}  // namespace
