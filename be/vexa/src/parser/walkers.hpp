#pragma once
// The walkers that turn grammar matches into syntax-tree values. Each takes one match whose
// shape the grammar fixes; a child the grammar cannot produce is an internal error.

#include <string>
#include <string_view>
#include <utility>

#include "base/err/error.hpp"
#include "parser/ast.hpp"
#include "parser/grammar.hpp"

namespace vexa::parser::walk {

using ast::Body;
using ast::Expr;
using ast::ExprVal;

inline std::unexpected<base::Error> unreachable(std::string_view detail = {}) {
    std::string text = "internal error: entered unreachable code";
    if (!detail.empty()) text += ": " + std::string(detail);
    return base::err::fail(std::move(text));
}

// The name of the rule that made the match, for internal failure texts.
inline std::string rule_text(RuleMatch m) { return std::string(rule_name(m.rule())); }

// Ends the parse as nested too deeply (at `m`) when the walking thread's stack runs short. The
// walkers recurse along the match tree, with larger frames than the rules that made it.
void ensure_stack_room(RuleMatch m);

// The whitespace flags from the delimiter children of a tag.
ast::WS tag_ws(RuleMatch tag);

// Tags (parse driver).
base::Result<Body> parse_content(RuleMatch content);

// Control, assignment and macro tags.
base::Result<ast::Node> parse_if(RuleMatch chain);
base::Result<ast::Node> parse_forloop(RuleMatch loop);
base::Result<ast::Node> parse_set_tag(RuleMatch tag, bool global);
base::Result<ast::Node> parse_macro_definition(RuleMatch definition);

// Expressions.
base::Result<Expr> parse_logic_expr(RuleMatch m);
base::Result<Expr> parse_logic_val(RuleMatch m);
base::Result<Expr> parse_comparison_expression(RuleMatch m);
base::Result<Expr> parse_comparison_val(RuleMatch m);
base::Result<Expr> parse_basic_expr_with_filters(RuleMatch m);
base::Result<ExprVal> parse_basic_expression(RuleMatch m);
base::Result<Expr> parse_string_expr_with_filters(RuleMatch m);
base::Result<Expr> parse_array_with_filters(RuleMatch m);
base::Result<ast::FunctionCall> parse_fn_call(RuleMatch m);
base::Result<ExprVal> parse_int(std::string_view text);
base::Result<ExprVal> parse_float(std::string_view text);
bool parse_bool(std::string_view text);
base::Result<std::string> replace_string_markers(std::string_view text);

}  // namespace vexa::parser::walk
