// Filter, global-function, tester and macro calls.
#include "renderer/processor.hpp"

namespace vexa::renderer {

// Takes a map from the pool that `keep_args` fills. The map leaves the pool while in use, so a
// call nested in another call's arguments gets a different one.
Args Processor::spare_args() {
    if (spare_args_.empty()) return Args();
    Args args = std::move(spare_args_.back());
    spare_args_.pop_back();
    return args;
}

// Cleared before it is stored, so no argument of a finished call shows up in the next one.
void Processor::keep_args(Args&& args) {
    args.clear();
    spare_args_.push_back(std::move(args));
}

namespace {

// A text or integer written as it is, which an argument map holds as its own value.
bool literal_arg(const ast::Expr& expr) {
    // A filter or a negation would make the value differ from the text as written, so either one
    // rules the literal out.
    return expr.filters.empty() && !expr.negated &&
           (std::holds_alternative<ast::String>(expr.val.v) || std::holds_alternative<ast::Int>(expr.val.v));
}

}  // namespace

// Resolves a filter once for each call node and keeps the answer under the node's address, so the
// syntax tree must stay in place while the sites are in use. An unknown name is remembered as a
// site with a null `filter`, which `eval_filter` turns into the error.
Processor::FilterSite& Processor::filter_site(const ast::FunctionCall& call) {
    auto [site, added] = filter_sites_.try_emplace(&call);
    if (!added) return site->second;
    FilterSite& found = site->second;
    auto it = engine_.filters.find(call.name);
    if (it == engine_.filters.end()) return found;
    found.filter = it->second.get();
    // Arguments that are all literals are the same at every call: they are made once.
    bool literals = true;
    for (const auto& [name, expr] : call.args) literals = literals && literal_arg(expr);
    if (literals) {
        // A call without arguments also counts as literal and keeps an empty map. Literals never
        // reach `eval_expression`, so preparing them here spends no steps.
        if (auto args = eval_call_args(call, true); args) found.fixed_args = std::move(*args);
    }
    return found;
}

// Remembers a missing function as nullptr too, so its name is looked up just once; `bind_fn_call`
// reports it.
const Function* Processor::site_function(const ast::FunctionCall& call) {
    auto [site, added] = function_sites_.try_emplace(&call, nullptr);
    if (added) {
        auto it = engine_.functions.find(call.name);
        if (it != engine_.functions.end()) site->second = it->second.get();
    }
    return site->second;
}

// Evaluates the arguments in the caller's scope. `filter` has no effect on the values: it only
// chooses whether a failure is reported as one of a filter or of a function.
Result<Args> Processor::eval_call_args(const ast::FunctionCall& call, bool filter) {
    Args args = spare_args();
    args.reserve(call.args.size());
    const bool saved = autoescape_;
    // Arguments are passed on rather than printed, so a text such as `a & b` must arrive
    // unescaped. The flag belongs to the whole processor, which is why the failure path below
    // restores it as well.
    autoescape_ = false;
    for (const auto& [name, expr] : call.args) {
        // A literal is its own value.
        if (expr.filters.empty() && !expr.negated) {
            if (const auto* s = std::get_if<ast::String>(&expr.val.v)) {
                args.set(name, Value(s->value));
                continue;
            }
            if (const auto* i = std::get_if<ast::Int>(&expr.val.v)) {
                args.set(name, Value(static_cast<long long>(i->value)));
                continue;
            }
        }
        auto value = eval_expression(expr);
        if (!value) {
            autoescape_ = saved;
            return fail(filter ? Error::call_filter(call.name, std::move(value.error()))
                               : Error::call_function(call.name, std::move(value.error())));
        }
        // A value held by the context or a frame is shared with the call, not copied.
        if (value->owned())
            args.set(name, std::move(*value).take());
        else
            args.set_shared(name, std::move(*value).share());
    }
    autoescape_ = saved;
    // Set anew for each map made here, because one from the pool may have served another call.
    args.set_hidden(&root_context_);
    args.set_limits(limits_);
    return args;
}

// A callee that does not log its own reads is entered in the context's read log by name, if there
// is such a log.
void Processor::note_reads(bool logged, std::string_view call) const {
    if (logged) return;
    if (const auto& log = root_context_.read_log()) log->unlogged(call);
}

// The common start of both kinds of function call. The step for the call is spent before its
// arguments are evaluated, so an exhausted budget stops the call before any nested work.
Result<std::pair<const Function*, Args>> Processor::bind_fn_call(const ast::FunctionCall& call, bool& escape) {
    const Function* function = site_function(call);
    if (function == nullptr) return fail(Error::function_not_found(call.name));
    note_reads(function->logs_reads(), call.name);
    escape = !function->is_safe();
    if (auto r = spend(1); !r) return fail(std::move(r.error()));
    auto args = eval_call_args(call, false);
    if (!args) return fail(std::move(args.error()));
    return std::pair{function, std::move(*args)};
}

Result<Value> Processor::eval_vexa_fn_call(const ast::FunctionCall& call, bool& escape) {
    auto bound = bind_fn_call(call, escape);
    if (!bound) return fail(std::move(bound.error()));
    auto result = bound->first->call(bound->second);
    // Handed back before the result is examined, so a failed call returns its map to the pool too.
    keep_args(std::move(bound->second));
    if (!result) return fail(Error::call_function(call.name, std::move(result.error())));
    if (auto r = check_value(*result, true); !r) return fail(Error::call_function(call.name, std::move(r.error())));
    return result;
}

// Works like `eval_vexa_fn_call`, but keeps the answer behind its shared pointer, so a value the
// function also holds elsewhere is not copied.
Result<ValueHandle> Processor::eval_shared_fn_call(const ast::FunctionCall& call, bool& escape) {
    auto bound = bind_fn_call(call, escape);
    if (!bound) return fail(std::move(bound.error()));
    auto result = bound->first->call_shared(bound->second);
    keep_args(std::move(bound->second));
    if (!result) return fail(Error::call_function(call.name, std::move(result.error())));
    // An answer no one else holds was built for this call.
    const bool built = result->use_count() == 1;
    if (auto r = check_value(**result, built); !r) return fail(Error::call_function(call.name, std::move(r.error())));
    return ValueHandle::shared(std::move(*result));
}

Result<Value> Processor::eval_filter(const Value& value, const ast::FunctionCall& call, bool& escape) {
    const FilterSite& site = filter_site(call);
    if (site.filter == nullptr) return fail(Error::filter_not_found(call.name));
    const Filter& filter = *site.filter;
    note_reads(filter.logs_reads(), call.name);
    // Each filter overwrites the flag, so in a chain the last filter run decides: after `x | a |
    // b` with a safe `b`, the text is not escaped, whatever `a` is.
    escape = !filter.is_safe();
    if (auto r = spend(1); !r) return fail(std::move(r.error()));
    Result<Value> result;
    if (site.fixed_args) {
        // The fixed arguments stay with the site for later calls and must not go to `keep_args`,
        // which would clear them.
        result = filter.filter(value, *site.fixed_args);
    } else {
        auto args = eval_call_args(call, true);
        if (!args) return fail(std::move(args.error()));
        result = filter.filter(value, *args);
        keep_args(std::move(*args));
    }
    if (!result) return fail(Error::call_filter(call.name, std::move(result.error())));
    if (auto r = check_value(*result, true); !r) return fail(Error::call_filter(call.name, std::move(r.error())));
    return result;
}

Result<bool> Processor::eval_test(const ast::Test& test) {
    auto it = engine_.testers.find(test.name);
    if (it == engine_.testers.end()) return fail(Error::test_not_found(test.name));
    note_reads(it->second->logs_reads(), test.name);
    if (auto r = spend(1); !r) return fail(std::move(r.error()));
    std::vector<Value> args;
    args.reserve(test.args.size());
    {
        const bool saved = autoescape_;
        autoescape_ = false;
        for (const auto& expr : test.args) {
            auto value = eval_expression(expr);
            if (!value) {
                autoescape_ = saved;
                return fail(Error::call_test(test.name, std::move(value.error())));
            }
            // Charged by the size of the value before `take` puts it in the argument list.
            if (auto r = spend(walk_steps(value->get())); !r) {
                autoescape_ = saved;
                return fail(std::move(r.error()));
            }
            args.push_back(std::move(*value).take());
        }
        autoescape_ = saved;
    }
    auto subject = lookup_ident(test.ident);
    // A variable that cannot be found is no error here: the tester receives nullptr and decides
    // what that means.
    const Value* tested = subject ? &subject->get() : nullptr;
    auto result = it->second->test(tested, args);
    if (!result) return fail(Error::call_test(test.name, std::move(result.error())));
    return test.negated ? !*result : *result;
}

// Renders the macro's body into `out`. The name searched from is that of the innermost block's
// template, then the root template if it differs from this processor's own, then the template of
// the top frame.
Result<void> Processor::eval_macro_call(const ast::MacroCall& call, std::string& out) {
    std::string_view active;
    if (!block_stack_.empty())
        active = block_stack_.back().template_name;
    else if (root_template_.name != template_.name)
        active = root_template_.name;
    else
        active = call_stack_.current_template().name;

    if (auto r = spend(1); !r) return r;
    // A call met again in the same template (in a loop, say) finds what it found before: the
    // collection only grows, and the namespaces of a template already in it never change.
    if (&call != last_macro_.call || active.data() != last_macro_.active.data() ||
        active.size() != last_macro_.active.size()) {
        auto found = macros_.lookup_macro(active, call.namespace_, call.name);
        if (!found) return fail(std::move(found.error()));
        // The test above compares the address and length of the name, not its characters, so an
        // equal name stored elsewhere merely costs another look-up.
        last_macro_ = {&call, active, *found};
    }
    // A copy: the arguments may make macro calls of their own.
    const MacroCollection::Found found = last_macro_.found;
    const ast::MacroDefinition& definition = *found.definition;

    Variables variables;
    variables.reserve(definition.args.size());
    // Goes by the definition, so an argument the macro does not declare is ignored. For a macro
    // with `a` and `b=2`, a call giving `a=1` binds `a` to 1 and `b` to its default.
    for (const auto& [param, default_value] : definition.args) {
        const ast::Expr* source = nullptr;
        if (auto arg = call.args.find(param); arg != call.args.end())
            source = &arg->second;
        else if (default_value)
            source = &*default_value;
        else
            return fail(Error("Macro `" + call.name + "` is missing the argument `" + param + "`"));
        auto value = eval_unescaped(*source);
        if (!value) return fail(std::move(value.error()));
        variables.emplace_back(param, std::move(*value).share());
    }

    // Pushed only after the last argument is evaluated, so both arguments and defaults see the
    // caller's variables and not the macro's.
    call_stack_.push_macro_call_frame(call.namespace_, call.name, std::move(variables), *found.holder);
    if (auto r = render_body(definition.body, out); !r) return r;
    call_stack_.pop();
    return {};
}

}  // namespace vexa::renderer
