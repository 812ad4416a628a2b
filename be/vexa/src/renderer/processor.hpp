#pragma once
// The interpreter of one render: walks the tree, evaluates expressions, makes calls.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "renderer/budget.hpp"
#include "renderer/call_stack.hpp"
#include "renderer/depth.hpp"
#include "renderer/macros.hpp"
#include "renderer/value_handle.hpp"
#include "template_tree.hpp"
#include "vexa/vexa.hpp"

namespace vexa::renderer {

namespace ast = parser::ast;

struct BlockEntry {
    std::string_view name;
    std::string_view template_name;
    std::size_t level;
};

// A number, or none (0 / 0 and the like).
using Number = std::optional<Value>;

class Processor {
public:
    Processor(const Template& tpl, const Template& root, const Vexa& engine, const Context& context,
              MacroCollection macros, bool autoescape);

    Result<void> render(std::string& out);
    Result<void> render_body(const ast::Body& body, std::string& out);
    Result<void> render_node(const ast::Node& node, std::string& out);

    Result<ValueHandle> eval_expression(const ast::Expr& expr);
    Result<bool> eval_as_bool(const ast::Expr& expr);
    Result<Number> eval_as_number(const ast::ExprVal& val);
    Result<Number> eval_expr_as_number(const ast::Expr& expr);
    Result<bool> eval_in_condition(const ast::In& in);
    Result<ValueHandle> lookup_ident(std::string_view name);
    // As above, with what the parser found of the path.
    Result<ValueHandle> lookup_ident(const ast::Ident& ident);
    // `lookup_ident` of a plain path whose failure has no message (it is not shown).
    Result<ValueHandle> lookup_quietly(const ast::Ident& ident);
    Result<ValueHandle> get_default_value(const ast::Expr& expr);
    std::string get_error_location() const;

    Result<Value> eval_filter(const Value& value, const ast::FunctionCall& call, bool& escape);
    // The function a call names with its evaluated arguments.
    Result<std::pair<const Function*, Args>> bind_fn_call(const ast::FunctionCall& call, bool& escape);
    Result<Value> eval_vexa_fn_call(const ast::FunctionCall& call, bool& escape);
    // As above, holding the answer as the function shares it.
    Result<ValueHandle> eval_shared_fn_call(const ast::FunctionCall& call, bool& escape);
    Result<bool> eval_test(const ast::Test& test);
    Result<void> eval_macro_call(const ast::MacroCall& call, std::string& out);

private:
    // Tells the context's read log of a call to `call` unless the callee keeps to what the render
    // sees or logs its reads itself (`logged`).
    void note_reads(bool logged, std::string_view call) const;
    Result<void> render_include(const ast::node::Include& include, std::string& out);
    Result<void> render_block(const ast::Block& block, std::string& out);
    Result<void> render_super(std::string& out);
    Result<void> render_for(const ast::Forloop& forloop, std::string& out);
    Result<void> render_filter_section(const ast::FilterSection& section, std::string& out);

    // What is left to do with a value once its kind and filters are evaluated.
    enum class Finish { AsIs, Negate, Escape };
    Finish finish(const ast::Expr& expr, const Value& value, bool escape);
    // A variable block: the value of `expr`, escaped as `eval_expression` would, into `out`.
    Result<void> write_expression(const ast::Expr& expr, std::string& out);
    void write_value(const Value& value, Finish how, std::string& out);
    Result<ValueHandle> eval_unescaped(const ast::Expr& expr);
    // `eval_expression`; an `element` of an array literal that is an array or object to be
    // escaped becomes its escaped text.
    Result<ValueHandle> eval_finished(const ast::Expr& expr, bool element);
    Result<ValueHandle> eval_value(const ast::Expr& expr, bool& escape);
    Result<Value> eval_string_concat(const ast::StringConcat& concat, bool& escape);
    Result<Number> eval_math(const ast::MathExpr& math);
    Result<bool> eval_logic(const ast::Expr& expr, const ast::LogicExpr& logic);
    Result<Args> eval_call_args(const ast::FunctionCall& call, bool filter);
    // The filter or function a call site names (nullptr when none), looked up by name at the
    // site's first call of the render only (the engine does not change while it renders).
    struct FilterSite {
        const Filter* filter = nullptr;
        // The arguments of a call whose arguments are all literals.
        std::optional<Args> fixed_args;
    };
    FilterSite& filter_site(const ast::FunctionCall& call);
    const Function* site_function(const ast::FunctionCall& call);
    // Argument maps of finished calls, emptied, so that later calls reuse their room.
    Args spare_args();
    void keep_args(Args&& args);
    // Fails when a value a call gave exceeds the limits. An answer built for the call is charged
    // as built; one a function keeps and hands out again, as scanned.
    Result<void> check_value(const Value& value, bool built);
    // Charges the budget; fails once it is spent.
    Result<void> spend(std::uint64_t steps) {
        if (budget_.charge(steps)) [[likely]]
            return {};
        return budget_spent();
    }
    Result<void> budget_spent() const;
    const Template* find_template(std::string_view name) const;

    const Template& template_;
    const Template& root_template_;
    const Vexa& engine_;
    const RenderLimits& limits_;
    Depth depth_;
    Budget budget_;
    CallStack call_stack_;
    MacroCollection macros_;
    bool autoescape_;
    std::vector<BlockEntry> block_stack_;
    // The macro the last macro call found, in the template whose imports applied.
    struct MacroHit {
        const ast::MacroCall* call = nullptr;
        std::string_view active;
        MacroCollection::Found found{};
    };
    MacroHit last_macro_;
    std::vector<Args> spare_args_;
    std::unordered_map<const ast::FunctionCall*, FilterSite> filter_sites_;
    std::unordered_map<const ast::FunctionCall*, const Function*> function_sites_;
    // Set by `eval_value` when its result is final (no negation or escaping to apply).
    bool settled_ = false;
    const Context& root_context_;
};

// Variable path look-up with square-bracket subscripts.
Result<ValueHandle> process_path(std::string_view path, const CallStack& call_stack);

// The sub-variables in the outermost square brackets of a path, in order (plain indexes and
// quoted keys left out).
std::vector<std::string> pull_out_square_bracket(std::string_view path);

// The bytes as text, or `Utf8Conversion` with the context text.
Result<std::string> buffer_to_string(std::string_view context, std::string bytes);

// Runs `action` into a fresh buffer and checks the bytes are UTF-8; `context` makes the
// context text, only when the check fails.
template <class ContextFn, class Action>
Result<std::string> render_to_string(ContextFn&& context, Action&& action) {
    std::string buffer;
    if (auto r = action(buffer); !r) return fail(std::move(r.error()));
    if (auto checked = buffer_to_string({}, std::move(buffer)); checked)
        return checked;
    else
        return fail(Error::utf8_conversion(context(), checked.error().source()->to_string()));
}

}  // namespace vexa::renderer
