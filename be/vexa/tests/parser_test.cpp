/*
 * Checks the template parser by comparing the debug text of its syntax tree, or the text of its
 * error, with an expected string. Small builder functions assemble the expected strings from the
 * inside out: a value goes into an expression, and the expression into a node. `parsed` takes a
 * whole template and `expr_of` a single expression, and the table tests run their rows through one
 * of the two. The remaining tests call the parser or the tree types directly, for the operator
 * limit, printing, number and string forms, and copying.
 */
#include "parser/parser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using vexa::parser::parse;
namespace ast = vexa::parser::ast;

// Builders of expected debug forms.
const std::string NO = "WS { left: false, right: false }";
// `left` stands for a dash at the opening delimiter and `right` for one at the closing delimiter:
// `{%- break %}` gives this value, `{{- x -}}` the next one.
const std::string LEFT = "WS { left: true, right: false }";
const std::string BOTH = "WS { left: true, right: true }";

// Adds the quotes but escapes nothing, so a caller spells the text as the debug form does, with a
// backslash already in front of an inner double quote.
std::string q(const std::string& s) { return "\"" + s + "\""; }
// Wraps a value that is already formatted, such as the result of `I`, `N` or `math`; `filters` is
// a whole list with its brackets. Math and logic operands need this wrapper, while the values of a
// StringConcat go in without it.
std::string E(const std::string& val, bool negated = false, const std::string& filters = "[]") {
    return "Expr { val: " + val + ", negated: " + (negated ? "true" : "false") + ", filters: " + filters + " }";
}
std::string I(const std::string& name) { return "Ident(" + q(name) + ")"; }
// Rows for -9223372036854775808 spell the text out instead of calling this, because the digits
// without their sign do not fit a long long literal.
std::string N(long long n) { return "Int(" + std::to_string(n) + ")"; }
std::string S(const std::string& s) { return "String(" + q(s) + ")"; }
// Gives the bare struct, which is how a filter is printed; a call used as a value needs a further
// `FunctionCall(...)` around it. `args` is a map in braces, with a positional argument under the
// key `__`.
std::string call(const std::string& name, const std::string& args = "{}") {
    return "FunctionCall { name: " + q(name) + ", args: " + args + " }";
}
// The parameters follow the written order, but the debug form prints the operator last. `op` is
// the printed name, such as `Add` or `Modulo`, not the sign.
std::string math(const std::string& lhs, const std::string& op, const std::string& rhs) {
    return "Math(MathExpr { lhs: " + lhs + ", rhs: " + rhs + ", operator: " + op + " })";
}
std::string logic(const std::string& lhs, const std::string& op, const std::string& rhs) {
    return "Logic(LogicExpr { lhs: " + lhs + ", rhs: " + rhs + ", operator: " + op + " })";
}
std::string var(const std::string& expr, const std::string& ws = NO) { return "Variable(" + ws + ", " + expr + ")"; }
std::string text(const std::string& s) { return "Text(" + q(s) + ")"; }

// Puts success and failure into one string so that a single comparison covers both. The debug text
// of a body starts with `[`, so a prefixed message cannot be mistaken for a tree.
std::string parsed(const std::string& source) {
    auto nodes = parse(source);
    return nodes ? ast::debug(*nodes) : "error: " + nodes.error().message();
}
// The expression of a one-variable template.
std::string expr_of(const std::string& expression) {
    auto nodes = parse("{{ " + expression + " }}");
    if (!nodes) return "error: " + nodes.error().message();
    // No text surrounds the braces, so the expression is node 0. `at` and `std::get` throw when
    // there is no node or one of another kind, which fails the test instead of reading the wrong
    // alternative.
    return ast::debug(std::get<ast::node::Variable>(nodes->at(0).v).expr);
}

// `tree` is the expected debug text, except in the test of refused templates, where it holds the
// error message without the `error: ` prefix.
struct ParseCase {
    std::string source;
    std::string tree;
};

// Comments at the very start of a template leave no node, and neither does the whitespace between
// them and an `extends`. A single space in front is enough to keep both the text and the comment,
// as the ` {# a #}x` row shows. `super()` becomes a Super node without marks inside a block, but
// an ordinary function call outside one.
TEST(Parser, TemplatesBecomeTheirNodes) {
    // An end tag may name another block or macro; the opening name counts. A repeated macro
    // parameter keeps its last form, so `m(a=1, a)` leaves `a` without a default. An empty `else`
    // is still recorded, as `Some` with an empty body, and differs from no `else` at all. The
    // marks of an `else` are kept in an `if` but not in a `for`, whose node has marks for its
    // opening and end tags alone.
    const std::vector<ParseCase> cases = {
        {"", "[]"},
        {"{% extends \"base.html\" %}{% block title %}Hi {{ name | upper }}{% endblock %}",
         "[Extends(" + NO + ", \"base.html\"), Block(" + NO + ", Block { name: \"title\", body: [" + text("Hi ") +
             ", " + var(E(I("name"), false, "[" + call("upper") + "]")) + "] }, " + NO + ")]"},
        {"{# note #}{% extends \"base.html\" %}{# again #}",
         "[Extends(" + NO + ", \"base.html\"), Comment(" + NO + ", \" again \")]"},
        {"{# c #}\n{% extends \"base.html\" %}\n{% block b %}{% endblock %}",
         "[Extends(" + NO + ", \"base.html\"), Block(" + NO + ", Block { name: \"b\", body: [] }, " + NO + ")]"},
        {"{# a #}{# b #}x", "[" + text("x") + "]"},
        {" {# a #}x", "[" + text(" ") + ", Comment(" + NO + ", \" a \"), " + text("x") + "]"},
        {"{% import \"m.html\" as m %}{% extends \"base.html\" %}",
         "[ImportMacro(" + NO + ", \"m.html\", \"m\"), Extends(" + NO + ", \"base.html\")]"},
        {"{% extends \"base.html\" %}{% import \"m.html\" as m %}",
         "[Extends(" + NO + ", \"base.html\"), ImportMacro(" + NO + ", \"m.html\", \"m\")]"},
        {"{{- x -}}", "[" + var(E(I("x")), BOTH) + "]"},
        {"{% for x in xs %}{%- break %}{% endfor %}",
         "[Forloop(" + NO + ", Forloop { key: None, value: \"x\", container: " + E(I("xs")) + ", body: [Break(" + LEFT +
             ")], else_body: None }, " + NO + ")]"},
        {"{% block b %}{{- super() -}}{% endblock %}",
         "[Block(" + NO + ", Block { name: \"b\", body: [Super] }, " + NO + ")]"},
        {"{{ super() }}", "[" + var(E("FunctionCall(" + call("super") + ")")) + "]"},
        {"{% include \"a.html\" optional %}", "[Include(" + NO + ", [\"a.html\"], true)]"},
        {"{% include [\"a.html\", \"b.html\"] %}", "[Include(" + NO + ", [\"a.html\", \"b.html\"], false)]"},
        {"{% include 'a\"b.html' %}", "[Include(" + NO + ", [\"a\\\"b.html\"], false)]"},
        {"{% raw %}{{ x }}{% endraw %}", "[Raw(" + NO + ", \"{{ x }}\", " + NO + ")]"},
        {"{% raw %}{% endraw %}", "[Raw(" + NO + ", \"\", " + NO + ")]"},
        {"{% filter upper %}x{% endfilter %}", "[FilterSection(" + NO + ", FilterSection { filter: " + call("upper") +
                                                   ", body: [" + text("x") + "] }, " + NO + ")]"},
        {"{% filter truncate(5) %}{% endfilter %}",
         "[FilterSection(" + NO + ", FilterSection { filter: " + call("truncate", "{\"__\": " + E(N(5)) + "}") +
             ", body: [] }, " + NO + ")]"},
        {"{% block a %}x{% endblock b %}",
         "[Block(" + NO + ", Block { name: \"a\", body: [" + text("x") + "] }, " + NO + ")]"},
        {"{% if a %}1{% elif b %}2{% elif c %}3{% else %}4{% endif %}",
         "[If(If { branches: [(" + NO + ", " + E(I("a")) + ", [" + text("1") + "]), (" + NO + ", " + E(I("b")) + ", [" +
             text("2") + "]), (" + NO + ", " + E(I("c")) + ", [" + text("3") + "])], else_branch: Some((" + NO + ", [" +
             text("4") + "])) }, " + NO + ")]"},
        {"{% if a %}{% endif %}",
         "[If(If { branches: [(" + NO + ", " + E(I("a")) + ", [])], else_branch: None }, " + NO + ")]"},
        {"{% if a %}x{% else %}{% endif %}", "[If(If { branches: [(" + NO + ", " + E(I("a")) + ", [" + text("x") +
                                                 "])], else_branch: Some((" + NO + ", [])) }, " + NO + ")]"},
        {"{%- if a -%}x{%- else -%}y{%- endif -%}", "[If(If { branches: [(" + BOTH + ", " + E(I("a")) + ", [" +
                                                        text("x") + "])], else_branch: Some((" + BOTH + ", [" +
                                                        text("y") + "])) }, " + BOTH + ")]"},
        {"{% for k, v in obj %}{% endfor %}",
         "[Forloop(" + NO + ", Forloop { key: Some(\"k\"), value: \"v\", container: " + E(I("obj")) +
             ", body: [], else_body: None }, " + NO + ")]"},
        {"{% for v in items | reverse %}{% endfor %}",
         "[Forloop(" + NO + ", Forloop { key: None, value: \"v\", container: " +
             E(I("items"), false, "[" + call("reverse") + "]") + ", body: [], else_body: None }, " + NO + ")]"},
        {"{% for x in [1, 2] %}{% endfor %}", "[Forloop(" + NO + ", Forloop { key: None, value: \"x\", container: " +
                                                  E("Array([" + E(N(1)) + ", " + E(N(2)) + "])") +
                                                  ", body: [], else_body: None }, " + NO + ")]"},
        {"{% for x in xs %}a{%- else -%}b{% endfor %}",
         "[Forloop(" + NO + ", Forloop { key: None, value: \"x\", container: " + E(I("xs")) + ", body: [" + text("a") +
             "], else_body: Some([" + text("b") + "]) }, " + NO + ")]"},
        {"{% for x in xs %}a{% else %}{% endfor %}",
         "[Forloop(" + NO + ", Forloop { key: None, value: \"x\", container: " + E(I("xs")) + ", body: [" + text("a") +
             "], else_body: Some([]) }, " + NO + ")]"},
        {"{% set_global total = total + 1 %}", "[Set(" + NO + ", Set { name: \"total\", value: " +
                                                   E(math(E(I("total")), "Add", E(N(1)))) + ", global: true })]"},
        {"{% set x = [1] | length %}", "[Set(" + NO + ", Set { name: \"x\", value: " +
                                           E("Array([" + E(N(1)) + "])", false, "[" + call("length") + "]") +
                                           ", global: false })]"},
        {"{% macro m(a, b=1, c=\"x\", d=true, e=-2.5) %}{% endmacro %}",
         "[MacroDefinition(" + NO + ", MacroDefinition { name: \"m\", args: {\"a\": None, \"b\": Some(" + E(N(1)) +
             "), \"c\": Some(" + E(S("x")) + "), \"d\": Some(" + E("Bool(true)") + "), \"e\": Some(" +
             E("Float(-2.5)") + ")}, body: [] }, " + NO + ")]"},
        {"{% macro m(a=1, a) %}{% endmacro %}",
         "[MacroDefinition(" + NO + ", MacroDefinition { name: \"m\", args: {\"a\": None}, body: [] }, " + NO + ")]"},
        {"{% macro m(n=-9223372036854775808) %}x{% endmacro other %}",
         "[MacroDefinition(" + NO + ", MacroDefinition { name: \"m\", args: {\"n\": Some(" +
             E("Int(-9223372036854775808)") + ")}, body: [" + text("x") + "] }, " + NO + ")]"},
    };
    for (const auto& c : cases) {
        // An EXPECT lets the remaining rows run after a mismatch, and the streamed source tells
        // which row failed.
        EXPECT_EQ(parsed(c.source), c.tree) << c.source;
    }
}

// A positional argument is stored under `__`, and a later argument with the same key replaces the
// earlier one, so `f(1, __=2)` keeps just the 2. A backslash in a string literal stays a plain
// character, which the debug form then doubles. A float too large for a double becomes infinity,
// as the row with 400 nines shows, whereas an integer out of range is refused.
TEST(Parser, ExpressionsBecomeTheirTrees) {
    // Complete operands, for use where the variable is plain. A negated or filtered variable has
    // to be built with `E(I(...), ...)`, since both facts sit inside the Expr.
    const std::string a = E(I("a")), b = E(I("b")), c = E(I("c")), x = E(I("x"));
    // Chains group to the left: `10 - 2 - 3` is (10 - 2) - 3, so 5 and not 9 + 2. A filter at the
    // end covers the whole sum, as in `1 + x | f`, while one followed by an operator belongs to
    // the operand before it. What comes after that operator forms its right side, so `a | f * b +
    // c` multiplies `a | f` by the sum `b + c`. Parentheses leave no node: `(x)` equals `x`. `not
    // x in c` negates the outer Expr, `x not in c` the In inside it.
    const std::vector<ParseCase> cases = {
        {"f(x)", E("FunctionCall(" + call("f", "{\"__\": " + x + "}") + ")")},
        {"f(x, y=2)", E("FunctionCall(" + call("f", "{\"__\": " + x + ", \"y\": " + E(N(2)) + "}") + ")")},
        {"v | round(2)", E(I("v"), false, "[" + call("round", "{\"__\": " + E(N(2)) + "}") + "]")},
        {"v | upper()", E(I("v"), false, "[" + call("upper") + "]")},
        {"ns::m(1, b=2)", E("MacroCall(MacroCall { namespace: \"ns\", name: \"m\", args: {\"__\": " + E(N(1)) +
                            ", \"b\": " + E(N(2)) + "} })")},
        {"f(a=1, a=2)", E("FunctionCall(" + call("f", "{\"a\": " + E(N(2)) + "}") + ")")},
        {"f(1, __=2)", E("FunctionCall(" + call("f", "{\"__\": " + E(N(2)) + "}") + ")")},
        {"f(a == 1)", E("FunctionCall(" + call("f", "{\"__\": " + E(logic(a, "Eq", E(N(1)))) + "}") + ")")},
        {"f([1, 2] | length)",
         E("FunctionCall(" +
           call("f",
                "{\"__\": " + E("Array([" + E(N(1)) + ", " + E(N(2)) + "])", false, "[" + call("length") + "]") + "}") +
           ")")},
        {"x is divisibleby(3)",
         E("Test(Test { ident: \"x\", negated: false, name: \"divisibleby\", args: [" + E(N(3)) + "] })")},
        {"x.y is not defined", E("Test(Test { ident: \"x.y\", negated: true, name: \"defined\", args: [] })")},
        {"x is containing([1, 2])", E("Test(Test { ident: \"x\", negated: false, name: \"containing\", args: [" +
                                      E("Array([" + E(N(1)) + ", " + E(N(2)) + "])") + "] })")},
        {"9223372036854775807", E("Int(9223372036854775807)")},
        {"-9223372036854775808", E("Int(-9223372036854775808)")},
        {"2.0", E("Float(2.0)")},
        {"-3", E(N(-3))},
        {std::string(400, '9') + ".5", E("Float(inf)")},
        {"'say \"hi\"'", E(S("say \\\"hi\\\""))},
        {"`'\"`", E(S("'\\\""))},
        {"'a\\n'", E(S("a\\\\n"))},
        {"''", E(S(""))},
        {"[]", E("Array([])")},
        {"[1, 2,]", E("Array([" + E(N(1)) + ", " + E(N(2)) + "])")},
        {"[not a, b == c]", E("Array([" + E(I("a"), true) + ", " + E(logic(b, "Eq", c)) + "])")},
        {"1 + x | f", E(math(E(N(1)), "Add", x), false, "[" + call("f") + "]")},
        {"a | f + 1", E(math(E(I("a"), false, "[" + call("f") + "]"), "Add", E(N(1))))},
        {"\"a\" ~ b | upper", E("StringConcat(StringConcat { values: [" + S("a") + ", " + I("b") + "] })", false,
                                "[" + call("upper") + "]")},
        {"true ~ \"x\"", E("StringConcat(StringConcat { values: [" + I("true") + ", " + S("x") + "] })")},
        {"a.b[0][\"k\"]", E(I("a.b[0][\\\"k\\\"]"))},
        {"(1 + 2)", E(math(E(N(1)), "Add", E(N(2))))},
        {"1 + 2 * 3", E(math(E(N(1)), "Add", E(math(E(N(2)), "Mul", E(N(3))))))},
        {"10 - 2 - 3", E(math(E(math(E(N(10)), "Sub", E(N(2)))), "Sub", E(N(3))))},
        {"2 * (3 + 4)", E(math(E(N(2)), "Mul", E(math(E(N(3)), "Add", E(N(4))))))},
        {"7 % 3 * 2", E(math(E(math(E(N(7)), "Modulo", E(N(3)))), "Mul", E(N(2))))},
        {"a or b and c", E(logic(a, "Or", E(logic(b, "And", c))))},
        {"a and b or c", E(logic(E(logic(a, "And", b)), "Or", c))},
        {"a or b or c", E(logic(E(logic(a, "Or", b)), "Or", c))},
        {"not a and b", E(logic(E(I("a"), true), "And", b))},
        {"x + 1 > 2", E(logic(E(math(x, "Add", E(N(1)))), "Gt", E(N(2))))},
        {"a | f * b + c", E(math(E(I("a"), false, "[" + call("f") + "]"), "Mul", E(math(b, "Add", c))))},
        {"not x in c", E("In(In { lhs: " + x + ", rhs: " + c + ", negated: false })", true)},
        {"x not in c", E("In(In { lhs: " + x + ", rhs: " + c + ", negated: true })")},
        {"2 - -1", E(math(E(N(2)), "Sub", E(N(-1))))},
        {"a -1", E(math(a, "Sub", E(N(1))))},
        {"x", x},
        {"(x)", x},
    };
    // This `c` is the row and hides the operand string `c` declared above.
    for (const auto& c : cases) {
        EXPECT_EQ(expr_of(c.source), c.tree) << c.source;
    }
}

// 9223372036854775807 is the largest integer accepted, so the row one above it fails, although the
// same digits with a minus sign pass in the expression test.
TEST(Parser, RefusedTemplatesGiveTheirMessages) {
    // Positions count from 1. `{% for x in xs %}` takes 17 characters, so the block that may not
    // stand in a loop is reported at 1:18. In `f(x, y)` the first argument may be positional, but
    // the second needs a key, and the error points at `y` in column 9.
    const std::vector<ParseCase> cases = {
        {"{{ 99999999999999999999 }}", "Integer out of bounds: `99999999999999999999`"},
        {"{{ 9223372036854775808 }}", "Integer out of bounds: `9223372036854775808`"},
        {"{% macro m(n=99999999999999999999) %}{% endmacro %}", "Integer out of bounds: `99999999999999999999`"},
        // the first bad literal in written order is reported
        {"{{ 99999999999999999998 + 99999999999999999999 }}", "Integer out of bounds: `99999999999999999998`"},
        {"{{ 'a' ~ 99999999999999999999 }}", "Integer out of bounds: `99999999999999999999`"},
        {"{% for x in xs %}{% block b %}{% endblock %}{% endfor %}",
         " --> 1:18\n  |\n1 | {% for x in xs %}{% block b %}{% endblock %}{% endfor %}\n"
         "  |                  ^---\n  |\n"
         "  = expected an `else` tag, an endfor tag (`{% endfor %}`), or some content"},
        {"{{ f(x, y) }}",
         " --> 1:9\n  |\n1 | {{ f(x, y) }}\n  |         ^---\n  |\n"
         "  = expected a keyword argument: `key=value` where `value` can be any expressions"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed(c.source), "error: " + c.tree) << c.source;
    }
}

// A chain grouping to the left gains one tree level per operator, so its length has to be bounded.
// The limit is inclusive: 1000 operators parse and 1001 do not.
TEST(Parser, LongOperatorChainsAreRefusedBeforeTheyNestTooDeeply) {
    auto chain = [](int operators) {
        std::string text = "x\n{{ 1";
        for (int i = 0; i < operators; ++i) text += " + 1";
        return text + " }}";
    };
    EXPECT_TRUE(parse(chain(1000)));
    // The first length is just over the limit; the second is far beyond it and must also come back
    // as an error rather than exhaust the stack.
    for (int operators : {1001, 200000}) {
        auto refused = parse(chain(operators));
        // An ASSERT is needed because the next line reads the error, which exists just on failure.
        ASSERT_FALSE(refused);
        const std::string& message = refused.error().message();
        // The position is the start of the tag, not the operator that exceeds the limit. The
        // failure output is cut to 40 characters because the source alone runs to about 800000 for
        // the longer chain.
        EXPECT_TRUE(message.starts_with(" --> 2:1\n")) << message.substr(0, 40);
        EXPECT_TRUE(message.ends_with("  = the expression of this tag has more than 1000 operators"));
    }
}

// Strings are put in single quotes with no escaping, so `it's` prints as `'it's'`, and the result
// is not necessarily a template that parses again. Identifiers print as they are, a function call
// prints as `unknown`, and an empty concatenation gives an empty string.
TEST(Parser, ConcatenationsPrintAsWritten) {
    ast::StringConcat concat;
    concat.values.emplace_back(ast::String{"it's"});
    concat.values.emplace_back(ast::FunctionCall{"f", {}});
    EXPECT_EQ(concat.to_template_string(), "'it's' ~ unknown");
    ast::StringConcat path;
    path.values.emplace_back(ast::String{"a"});
    path.values.emplace_back(ast::Ident{"user.name"});
    EXPECT_EQ(path.to_template_string(), "'a' ~ user.name");
    EXPECT_EQ(ast::StringConcat{}.to_template_string(), "");
}

// The rows pin where the float form changes: 1e15 is written out with a trailing `.0` and 1e16
// uses an exponent; 0.0001 is written out and 1.5e-5 uses an exponent.
TEST(Parser, DebugFormsOfValues) {
    EXPECT_EQ(ast::debug(ast::ExprVal(ast::Float{1e16})), "Float(1e16)");
    EXPECT_EQ(ast::debug(ast::ExprVal(ast::Float{1.5e-5})), "Float(1.5e-5)");
    EXPECT_EQ(ast::debug(ast::ExprVal(ast::Float{1e15})), "Float(1000000000000000.0)");
    EXPECT_EQ(ast::debug(ast::ExprVal(ast::Float{0.0001})), "Float(0.0001)");
    EXPECT_EQ(ast::debug(ast::ExprVal(ast::Float{0.1})), "Float(0.1)");
    EXPECT_EQ(ast::debug(ast::ExprVal(ast::Float{-INFINITY})), "Float(-inf)");
    // Comparing texts makes this row possible, since a NaN does not equal itself.
    EXPECT_EQ(ast::debug(ast::ExprVal(ast::Float{NAN})), "Float(NaN)");
    EXPECT_EQ(ast::debug(ast::ExprVal(ast::String{"a\tb\x01'\\"})), "String(\"a\\tb\\u{1}'\\\\\")");
    auto loop = parse("{% for x in 1 + 2 %}{% endfor %}");
    ASSERT_TRUE(loop);
    // Printing `val` leaves out the outer Expr, so the expected text starts at Math while its
    // operands keep their wrappers.
    EXPECT_EQ(ast::debug(std::get<ast::node::Forloop>(loop->at(0).v).forloop->container.val),
              "Math(MathExpr { lhs: Expr { val: Int(1), negated: false, filters: [] }, rhs: Expr { val: Int(2), "
              "negated: false, filters: [] }, operator: Add })");
}

// Nested expressions are held through pointers, so a copy must duplicate what they point to, and
// equality must compare contents rather than addresses.
TEST(Parser, TreesCopyDeeply) {
    auto nodes = parse("{% if a %}{{ f(1 + 2) }}{% endif %}");
    ASSERT_TRUE(nodes);
    ast::Body copy = *nodes;
    EXPECT_EQ(copy, *nodes);
    auto& chain = std::get<ast::node::If>(copy[0].v).chain;
    auto& variable = std::get<ast::node::Variable>(chain.branches[0].body[0].v);
    // Follows the copy down to the sum `1 + 2`, the positional argument of `f`. This local hides
    // the `math` builder.
    auto& math = std::get<ast::MathExpr>(std::get<ast::FunctionCall>(variable.expr.val.v).args.at("__").val.v);
    // The copy now reads `f(5 + 2)`. If the operand were shared, the original would change with it
    // and the two would still compare equal.
    math.lhs->val = ast::ExprVal(ast::Int{5});
    EXPECT_NE(copy, *nodes);
    // Parsing the source afresh shows that the original still holds its first value.
    EXPECT_EQ(parsed("{% if a %}{{ f(1 + 2) }}{% endif %}"), ast::debug(*nodes));
}

}  // namespace
