// Expression walkers: grammar matches of expressions to `Expr` and `ExprVal` values.

#include <charconv>
#include <cmath>

#include "parser/precedence.hpp"
#include "parser/walkers.hpp"

namespace vexa::parser::walk {
namespace {

using namespace ast;
using base::Result;

// An error cannot be returned as it is from a function with another Result type; this rewraps it
// so that it converts to whichever Result the caller returns.
template <class T>
std::unexpected<base::Error> fail_with(const Result<T>& failed) {
    return std::unexpected(failed.error());
}

std::string got(RuleMatch m) { return "Got " + std::string(rule_name(m.rule())); }

// Rules other than the first four become Modulo without an error, so a new math operator needs its
// own case here as well as in the grammar.
MathOperator math_operator(Rule r) {
    switch (r) {
        case Rule::op_plus: return MathOperator::Add;
        case Rule::op_minus: return MathOperator::Sub;
        case Rule::op_times: return MathOperator::Mul;
        case Rule::op_slash: return MathOperator::Div;
        default: return MathOperator::Modulo;
    }
}

// As with the math operators, the default takes whatever is left, here as NotEq.
LogicOperator comparison_operator(Rule r) {
    switch (r) {
        case Rule::op_lt: return LogicOperator::Lt;
        case Rule::op_lte: return LogicOperator::Lte;
        case Rule::op_gt: return LogicOperator::Gt;
        case Rule::op_gte: return LogicOperator::Gte;
        case Rule::op_eq: return LogicOperator::Eq;
        default: return LogicOperator::NotEq;
    }
}

// An Expr without negation or filters. Taking an ExprVal lets callers pass a MathExpr, LogicExpr,
// In or Ident directly through the converting constructor.
Expr plain(ExprVal value) { return Expr(std::move(value)); }

// For arithmetic inside a basic_expr, where operands are bare values; each is wrapped in an Expr
// because MathExpr stores its sides as such.
auto build_math_val = [](ExprVal lhs, RuleMatch op, ExprVal rhs) -> Result<ExprVal> {
    return ExprVal(MathExpr{plain(std::move(lhs)), plain(std::move(rhs)), math_operator(op.rule())});
};
// For arithmetic between operands that may carry filters of their own, which is why both sides are
// already Exprs and are kept whole.
auto build_math = [](Expr lhs, RuleMatch op, Expr rhs) -> Result<Expr> {
    return plain(MathExpr{std::move(lhs), std::move(rhs), math_operator(op.rule())});
};
auto build_comparison = [](Expr lhs, RuleMatch op, Expr rhs) -> Result<Expr> {
    return plain(LogicExpr{std::move(lhs), std::move(rhs), comparison_operator(op.rule())});
};
// Unlike the comparison and math builders, this one names both operators and refuses anything
// else.
auto build_logic = [](Expr lhs, RuleMatch op, Expr rhs) -> Result<Expr> {
    LogicOperator logic;
    if (op.rule() == Rule::op_or) {
        logic = LogicOperator::Or;
    } else if (op.rule() == Rule::op_and) {
        logic = LogicOperator::And;
    } else {
        return unreachable(std::string(rule_name(op.rule())) +
                           " not supposed to get there (infix of logic_expression)!");
    }
    return plain(LogicExpr{std::move(lhs), std::move(rhs), logic});
};

// The first child decides the result. A filter written as a bare name becomes a FunctionCall with
// no arguments, the same type as one written as a call, so later code has one form to handle.
Result<FunctionCall> parse_filter(RuleMatch m) {
    for (RuleMatch child : m.children()) {
        switch (child.rule()) {
            case Rule::ident: return FunctionCall{std::string(child.as_str()), {}};
            case Rule::fn_call: return parse_fn_call(child);
            default:
                return unreachable(std::string(rule_name(child.rule())) + " not supposed to get there (parse_filter)!");
        }
    }
    return unreachable();
}

Result<std::pair<std::string, Expr>> parse_kwarg(RuleMatch m) {
    // This name stays when no ident child comes first, which is how a nameless argument gets its
    // key. Two nameless arguments in one call would therefore share a key, and the later one would
    // win.
    std::string name = "__";
    for (RuleMatch child : m.children()) {
        switch (child.rule()) {
            case Rule::ident: name = std::string(child.as_str()); break;
            case Rule::logic_expr: {
                auto value = parse_logic_expr(child);
                if (!value) return fail_with(value);
                // The function returns at the value, so the name has to precede it among the
                // children.
                return std::pair{std::move(name), std::move(*value)};
            }
            case Rule::array_filter: {
                auto value = parse_array_with_filters(child);
                if (!value) return fail_with(value);
                return std::pair{std::move(name), std::move(*value)};
            }
            default:
                return unreachable(std::string(rule_name(child.rule())) + " not supposed to get there (parse_kwarg)!");
        }
    }
    return unreachable();
}

// The argument nodes of a call, into `args`; a repeated name keeps its last value.
Result<bool> parse_call_args(RuleMatch child, Args& args) {
    auto arg = parse_kwarg(child);
    if (!arg) return fail_with(arg);
    args.insert_or_assign(std::move(arg->first), std::move(arg->second));
    return true;
}

// The call is boxed because ExprVal holds macro calls apart to keep the variant small.
Result<ExprVal> parse_macro_call(RuleMatch m) {
    MacroCall call;
    int idents = 0;
    for (RuleMatch child : m.children()) {
        switch (child.rule()) {
            // Position tells the two identifiers apart: the first is the namespace, a later one
            // the macro name.
            case Rule::ident: (idents++ == 0 ? call.namespace_ : call.name) = std::string(child.as_str()); break;
            case Rule::kwarg:
            case Rule::kwarg_omit_indent: {
                auto ok = parse_call_args(child, call.args);
                if (!ok) return fail_with(ok);
                break;
            }
            default: return unreachable(got(child) + " in parse_macro_call");
        }
    }
    return ExprVal(Box<MacroCall>(std::move(call)));
}

// Returns name and arguments as a pair; parse_test moves them into the Test. Arguments keep their
// written order, since tests take them by position and not by name.
Result<std::pair<std::string, std::vector<Expr>>> parse_test_call(RuleMatch m) {
    std::string name;
    std::vector<Expr> args;
    for (RuleMatch child : m.children()) {
        switch (child.rule()) {
            case Rule::ident: name = std::string(child.as_str()); break;
            case Rule::test_arg: {
                // The size check makes the index below valid; an argument wraps exactly one value.
                if (child.children().size() != 1) return unreachable();
                RuleMatch value = child.children()[0];
                Result<Expr> arg =
                    value.rule() == Rule::logic_expr ? parse_logic_expr(value)
                    : value.rule() == Rule::array_filter
                        ? parse_array_with_filters(value)
                        : unreachable("Invalid arg type for test " + std::string(rule_name(value.rule())));
                if (!arg) return fail_with(arg);
                args.push_back(std::move(*arg));
                break;
            }
            default:
                return unreachable(std::string(rule_name(child.rule())) +
                                   " not supposed to get there (parse_test_call)!");
        }
    }
    return std::pair{std::move(name), std::move(args)};
}

// Leaves `negated` at false. The caller sets it, because negation shows in the rule of the match
// itself and not in a child.
Result<Test> parse_test(RuleMatch m) {
    Test test;
    for (RuleMatch child : m.children()) {
        switch (child.rule()) {
            case Rule::dotted_ident: test.ident = std::string(child.as_str()); break;
            case Rule::test_call: {
                auto call = parse_test_call(child);
                if (!call) return fail_with(call);
                test.name = std::move(call->first);
                test.args = std::move(call->second);
                break;
            }
            default:
                return unreachable(std::string(rule_name(child.rule())) + " not supposed to get there (parse_ident)!");
        }
    }
    return test;
}

// Operands are stored as bare ExprVals in written order, so they have no place for filters;
// filters on the whole concatenation are added by with_filters.
Result<ExprVal> parse_string_concat(RuleMatch m) {
    StringConcat concat;
    for (RuleMatch child : m.children()) {
        // A placeholder that each accepted case overwrites before the check below.
        Result<ExprVal> value = unreachable();
        switch (child.rule()) {
            case Rule::string: {
                auto text = replace_string_markers(child.as_str());
                if (!text) return fail_with(text);
                value = ExprVal(String{std::move(*text)});
                break;
            }
            case Rule::int_: value = parse_int(child.as_str()); break;
            case Rule::float_: value = parse_float(child.as_str()); break;
            case Rule::dotted_square_bracket_ident: value = ExprVal(Ident{std::string(child.as_str())}); break;
            case Rule::fn_call: {
                auto call = parse_fn_call(child);
                if (!call) return fail_with(call);
                value = ExprVal(std::move(*call));
                break;
            }
            default: return unreachable(got(child) + " in parse_string_concat");
        }
        if (!value) return value;
        concat.values.push_back(std::move(*value));
    }
    return ExprVal(std::move(concat));
}

Result<ExprVal> parse_array(RuleMatch m) {
    // Elements can lead back here, for instance through the container of an in condition, so the
    // check comes before the children are walked.
    ensure_stack_room(m);
    Array array;
    for (RuleMatch child : m.children()) {
        // Elements are full logical values, so comparisons and negations are allowed in them. An
        // array without children gives an Array with no values.
        if (child.rule() != Rule::logic_val) return unreachable(got(child) + " in parse_array");
        auto element = parse_logic_val(child);
        if (!element) return fail_with(element);
        array.values.push_back(std::move(*element));
    }
    return ExprVal(std::move(array));
}

// What may stand to the right of in: a path, a string expression or an array. The path is taken
// without filters; the other two bring theirs along.
Result<Expr> parse_in_condition_container(RuleMatch m) {
    for (RuleMatch child : m.children()) {
        switch (child.rule()) {
            case Rule::dotted_square_bracket_ident: return plain(Ident{std::string(child.as_str())});
            case Rule::string_expr_filter: return parse_string_expr_with_filters(child);
            case Rule::array_filter: return parse_array_with_filters(child);
            default: return unreachable("Got " + child.debug() + " in parse_in_condition_container");
        }
    }
    return unreachable();
}

// The sides are told apart by rule, not by order: in_cond_container fills the right side, an
// expression the left.
Result<Expr> parse_in_condition(RuleMatch m) {
    std::optional<Expr> lhs;
    std::optional<Expr> rhs;
    bool negated = false;
    for (RuleMatch child : m.children()) {
        Result<Expr> value = unreachable();
        switch (child.rule()) {
            case Rule::basic_expr_filter: value = parse_basic_expr_with_filters(child); break;
            case Rule::string_expr_filter: value = parse_string_expr_with_filters(child); break;
            // Goes straight to the next child, since there is no value to store and `value` still
            // holds the placeholder error. The flag ends up in the In value, not in the Expr
            // around it.
            case Rule::op_not: negated = true; continue;
            case Rule::in_cond_container: value = parse_in_condition_container(child); break;
            default: return unreachable("Got " + child.debug() + " in parse_in_condition");
        }
        if (!value) return value;
        (child.rule() == Rule::in_cond_container ? rhs : lhs) = std::move(*value);
    }
    // Both optionals must be filled before they are dereferenced below.
    if (!lhs || !rhs) return unreachable();
    return plain(In{std::move(*lhs), std::move(*rhs), negated});
}

// Filters after the value, into `expr`.
Result<bool> add_filter(RuleMatch child, Expr& expr) {
    auto filter = parse_filter(child);
    if (!filter) return fail_with(filter);
    expr.filters.push_back(std::move(*filter));
    return true;
}

}  // namespace

Result<ExprVal> parse_int(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be consumed, so trailing characters fail in the same way as a number
    // beyond 64 bits. 9223372036854775807 is accepted; 9223372036854775808 gives the error.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return base::err::fail("Integer out of bounds: `" + std::string(text) + "`");
    }
    return ExprVal(Int{value});
}

Result<ExprVal> parse_float(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range is let through here because from_chars still reports where the number ends but
    // leaves `value` untouched; the block below then picks the result.
    if (end != text.data() + text.size() || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        return base::err::fail("Float out of bounds: `" + std::string(text) + "`");
    }
    if (ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: infinity when the whole part is not zero, else zero.
        const bool negative = text.starts_with('-');
        const std::string_view digits = negative ? text.substr(1) : text;
        const bool overflow = !digits.starts_with('0');
        value = overflow ? HUGE_VAL : 0.0;
        if (negative) value = -value;
    }
    return ExprVal(Float{value});
}

// Everything but the two spellings of true counts as false, so the caller must already know that
// the text is a boolean.
bool parse_bool(std::string_view text) { return text == "true" || text == "True"; }

// Drops every occurrence of the opening quote character, not just the outer pair, and keeps the
// other two kinds: 'say "hi"' becomes say "hi". Backslashes are copied as they are; no escapes are
// interpreted.
Result<std::string> replace_string_markers(std::string_view text) {
    if (text.empty() || (text.front() != '"' && text.front() != '\'' && text.front() != '`')) {
        return unreachable("How did you even get there");
    }
    const char delimiter = text.front();
    std::string out;
    for (char c : text) {
        if (c != delimiter) out += c;
    }
    return out;
}

// Passed to the fold as its own operand parser: a logic_expr is folded over its children with
// and/or, and the logic_val operands come back through the first case.
Result<Expr> parse_logic_expr(RuleMatch m) {
    switch (m.rule()) {
        case Rule::logic_val: return parse_logic_val(m);
        case Rule::logic_expr:
            return precedence::fold<Expr>(precedence::LOGIC_EXPR_CLIMBER, m.children(), parse_logic_expr, build_logic);
        default: return unreachable(got(m) + " in parse_logic_expr");
    }
}

// Handles an optional not followed by one value, which may be an in condition, a comparison or a
// string expression.
Result<Expr> parse_logic_val(RuleMatch m) {
    bool negated = false;
    std::optional<Expr> expr;
    for (RuleMatch child : m.children()) {
        Result<Expr> value = unreachable();
        switch (child.rule()) {
            case Rule::op_not: negated = true; continue;
            case Rule::in_cond: value = parse_in_condition(child); break;
            case Rule::comparison_expr: value = parse_comparison_expression(child); break;
            case Rule::string_expr_filter: value = parse_string_expr_with_filters(child); break;
            default: return unreachable();
        }
        if (!value) return value;
        expr = std::move(*value);
    }
    if (!expr) return unreachable();
    // Set after the loop on the finished Expr, because the parsers called above build a new one.
    // It is separate from In::negated, which records a not inside the condition.
    expr->negated = negated;
    return std::move(*expr);
}

// Sits between logic and arithmetic. For a + 1 == b the comparison_expr is folded with the
// comparison operators, and the side a + 1 is a comparison_val that parse_comparison_val folds
// into a MathExpr.
Result<Expr> parse_comparison_expression(RuleMatch m) {
    switch (m.rule()) {
        case Rule::string_expr_filter: return parse_string_expr_with_filters(m);
        case Rule::comparison_val: return parse_comparison_val(m);
        case Rule::comparison_expr:
            return precedence::fold<Expr>(precedence::COMPARISON_EXPR_CLIMBER, m.children(),
                                          parse_comparison_expression, build_comparison);
        default: return unreachable(got(m) + " in parse_comparison_expression");
    }
}

// The fold's operands are basic_expr_filter matches, so filters bind to a single operand before
// the arithmetic is applied.
Result<Expr> parse_comparison_val(RuleMatch m) {
    switch (m.rule()) {
        case Rule::basic_expr_filter: return parse_basic_expr_with_filters(m);
        case Rule::comparison_val:
            return precedence::fold<Expr>(precedence::MATH_CLIMBER, m.children(), parse_comparison_val, build_math);
        default: return unreachable(got(m) + " in parse_comparison_val");
    }
}

namespace {

// A value read from the first child by `head` (which refuses other rules), then its filters.
template <class Head>
Result<Expr> with_filters(RuleMatch m, Head head) {
    std::optional<Expr> expr;
    for (RuleMatch child : m.children()) {
        // The empty optional marks the first child, which must be the value; each later child has
        // to be a filter. Filters are appended in written order, so x | a | b stores a, then b.
        if (!expr) {
            Result<ExprVal> value = head(child);
            if (!value) return fail_with(value);
            expr = plain(std::move(*value));
        } else if (child.rule() == Rule::filter) {
            auto ok = add_filter(child, *expr);
            if (!ok) return fail_with(ok);
        } else {
            return unreachable("Got " + child.debug());
        }
    }
    if (!expr) return unreachable();
    return std::move(*expr);
}

// Has the return type of the value parsers, so that it can stand opposite them in the conditional
// expressions below.
Result<ExprVal> unexpected_child(RuleMatch child) { return unreachable("Got " + child.debug()); }

}  // namespace

Result<Expr> parse_basic_expr_with_filters(RuleMatch m) {
    return with_filters(m, [](RuleMatch child) {
        return child.rule() == Rule::basic_expr ? parse_basic_expression(child) : unexpected_child(child);
    });
}

// Reads a basic_expr as well as its operands: the fold hands each operand back to this function,
// where the matching case turns it into a value.
Result<ExprVal> parse_basic_expression(RuleMatch m) {
    // Call and test arguments can contain whole expressions that lead back here, so depth follows
    // the template's nesting; the check has to precede any descent.
    ensure_stack_room(m);
    switch (m.rule()) {
        case Rule::int_: return parse_int(m.as_str());
        case Rule::float_: return parse_float(m.as_str());
        case Rule::boolean: return ExprVal(Bool{parse_bool(m.as_str())});
        case Rule::dotted_square_bracket_ident: return ExprVal(Ident{std::string(m.as_str())});
        case Rule::basic_expr:
            return precedence::fold<ExprVal>(precedence::MATH_CLIMBER, m.children(), parse_basic_expression,
                                             build_math_val);
        case Rule::fn_call: {
            auto call = parse_fn_call(m);
            if (!call) return fail_with(call);
            return ExprVal(std::move(*call));
        }
        case Rule::macro_call: return parse_macro_call(m);
        case Rule::test:
        case Rule::test_not: {
            auto test = parse_test(m);
            if (!test) return fail_with(test);
            // Both rules have the same children, so the rule of `m` is the sole sign of negation.
            test->negated = m.rule() == Rule::test_not;
            return ExprVal(Box<Test>(std::move(*test)));
        }
        default: return unreachable(got(m) + " in parse_basic_expression: " + std::string(m.as_str()));
    }
}

Result<Expr> parse_string_expr_with_filters(RuleMatch m) {
    // The return type is spelled out because the branches return different types, an unexpected
    // error and a Result, from which none could be deduced.
    return with_filters(m, [](RuleMatch child) -> Result<ExprVal> {
        if (child.rule() == Rule::string) {
            auto text = replace_string_markers(child.as_str());
            if (!text) return fail_with(text);
            return ExprVal(String{std::move(*text)});
        }
        if (child.rule() == Rule::string_concat) return parse_string_concat(child);
        return unexpected_child(child);
    });
}

Result<Expr> parse_array_with_filters(RuleMatch m) {
    return with_filters(
        m, [](RuleMatch child) { return child.rule() == Rule::array ? parse_array(child) : unexpected_child(child); });
}

// Also used for filters with arguments and for operands of a string concatenation. Arguments go
// through parse_call_args into a map, so their written order is lost; a call without arguments
// leaves the map empty.
Result<FunctionCall> parse_fn_call(RuleMatch m) {
    FunctionCall call;
    for (RuleMatch child : m.children()) {
        switch (child.rule()) {
            case Rule::ident: call.name = std::string(child.as_str()); break;
            case Rule::kwarg:
            case Rule::kwarg_omit_indent: {
                auto ok = parse_call_args(child, call.args);
                if (!ok) return fail_with(ok);
                break;
            }
            default:
                return unreachable(std::string(rule_name(child.rule())) +
                                   " not supposed to get there (parse_fn_call)!");
        }
    }
    return call;
}

}  // namespace vexa::parser::walk
