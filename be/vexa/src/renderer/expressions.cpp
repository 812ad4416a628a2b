// Expression values, conditions, arithmetic, membership and variable paths.
#include <algorithm>
#include <cmath>
#include <limits>

#include "base/text/number.hpp"
#include "renderer/processor.hpp"

namespace vexa::renderer {

namespace {

// Names compared as views test their sizes first.
bool is_name(const std::string& name, std::string_view expected) { return std::string_view(name) == expected; }

// Only the first position counts. In `x | upper | default(value=1)` the `default` is passed over,
// and an undefined `x` still fails.
bool first_filter_is_default(const ast::Expr& expr) {
    return !expr.filters.empty() && is_name(expr.filters.front().name, "default");
}

// Restores the escape flag of the processor when it goes out of scope.
class EscapeOff {
public:
    // Saves the earlier value instead of assuming it was on, so these can be nested: an inner one
    // puts back the false that the outer one set.
    explicit EscapeOff(bool& flag) : flag_(flag), saved_(flag) { flag_ = false; }
    ~EscapeOff() { flag_ = saved_; }
    EscapeOff(const EscapeOff&) = delete;
    EscapeOff& operator=(const EscapeOff&) = delete;

private:
    bool& flag_;
    bool saved_;
};

// The u64 test comes first, so an integer above 2^63 - 1 is not read through `as_i64`. What is
// neither kind of integer is written as a float.
std::string number_json_text(const Value& v) {
    if (v.is_u64()) return base::text::u64_text(v.as_u64());
    if (v.kind() == base::json::Kind::Int) return base::text::i64_text(v.as_i64());
    return base::text::float_json(v.as_f64());
}

// Takes integers only; `add_sub_mul` calls it for its overflow messages, where both operands are
// known to be i64 or u64.
std::string integer_text(const Value& v) {
    return v.is_u64() ? base::text::u64_text(v.as_u64()) : base::text::i64_text(v.as_i64());
}

}  // namespace

// For values that are handed on rather than printed, such as macro arguments and defaults. The
// flag is restored on failure too.
Result<ValueHandle> Processor::eval_unescaped(const ast::Expr& expr) {
    EscapeOff off(autoescape_);
    return eval_expression(expr);
}

Result<ValueHandle> Processor::eval_expression(const ast::Expr& expr) { return eval_finished(expr, false); }

// Runs `eval_value` and then applies the step that `finish` picks. `element` is true just for the
// items of an array literal. Each value obtained from `eval_value` must go through `finish` once,
// since that is where `settled_` is cleared.
Result<ValueHandle> Processor::eval_finished(const ast::Expr& expr, bool element) {
    bool escape = false;
    auto value = eval_value(expr, escape);
    if (!value) return value;
    switch (finish(expr, value->get(), escape)) {
        case Finish::AsIs: return value;
        // The truth is taken after the filters have run, so `not x | f` negates the result of `f`.
        case Finish::Negate: return ValueHandle(Value(!is_truthy(value->get())));
        case Finish::Escape:
            if (value->get().is_string()) return ValueHandle(Value(engine_.escape_function(value->get().as_string())));
            // Arrays and objects keep their form and are escaped when printed; inside an array
            // literal they become their escaped text, as the literal's own strings are.
            if (element) return ValueHandle(Value(engine_.escape_function(value_text(value->get()))));
            return value;
    }
    return value;
}

// Chooses the last step for a value without changing it, so that `eval_finished` can build a new
// value while `write_expression` writes straight to the output.
Processor::Finish Processor::finish(const ast::Expr& expr, const Value& value, bool escape) {
    if (settled_) {
        // Used up at once, or the next expression would skip its own negation and escaping.
        settled_ = false;
        return Finish::AsIs;
    }
    // `eval_logic` has already applied the negation of a logic expression. For `not (a and b)`
    // with a false `b` it returns true, and negating again would give false.
    if (expr.negated && !std::holds_alternative<ast::LogicExpr>(expr.val.v)) return Finish::Negate;
    bool printed_as_text = value.is_string() || value.is_array() || value.is_object();
    // `safe` works only as the last filter: after `x | safe | upper` the text is still escaped
    // unless `upper` is itself marked safe.
    if (autoescape_ && escape && printed_as_text &&
        (expr.filters.empty() || !is_name(expr.filters.back().name, "safe")))
        return Finish::Escape;
    return Finish::AsIs;
}

// Tries two direct ways before the general one. All of them must print the same text, so a change
// to the rules in `finish` has to be carried over to the variable case here.
Result<void> Processor::write_expression(const ast::Expr& expr, std::string& out) {
    // A macro call printed as it is writes its text straight into the output.
    if (const auto* macro = std::get_if<ast::Box<ast::MacroCall>>(&expr.val.v);
        macro && expr.filters.empty() && !expr.negated)
        return eval_macro_call(**macro, out);
    // A variable printed as it is, held by a frame or the context, is written from where it is.
    if (const auto* ident = std::get_if<ast::Ident>(&expr.val.v);
        ident && expr.filters.empty() && !expr.negated && ident->plain && !ident->publish_context) {
        // A nullptr does not mean the variable is undefined: it may be made on demand, like a loop
        // counter. The general path below tells the two apart and reports the missing one.
        if (const Value* held = call_stack_.held_plain(ident->value, ident->first_dot)) {
            // The level the value's evaluation would take.
            auto level = depth_.enter();
            if (!level) return fail(depth_.too_deep());
            // The same choice `finish` would make, as an unfiltered variable always asks for
            // escaping. Numbers, booleans and null go out as they are.
            const bool printed_as_text = held->is_string() || held->is_array() || held->is_object();
            write_value(*held, autoescape_ && printed_as_text ? Finish::Escape : Finish::AsIs, out);
            return {};
        }
    }
    bool escape = false;
    auto value = eval_value(expr, escape);
    if (!value) return fail(std::move(value.error()));
    // The escaped text goes to `out` without becoming a value first, unlike in `eval_finished`.
    write_value(value->get(), finish(expr, value->get(), escape), out);
    return {};
}

void Processor::write_value(const Value& v, Finish how, std::string& out) {
    switch (how) {
        case Finish::AsIs: render_value(out, v); break;
        case Finish::Negate: out += is_truthy(v) ? "false" : "true"; break;
        case Finish::Escape: {
            // Declared outside the test because `printed` may be a view of it and must stay valid
            // until the text is written.
            std::string text;
            if (!v.is_string()) text = value_text(v);
            std::string_view printed = v.is_string() ? std::string_view(v.as_string()) : std::string_view(text);
            // The default escape writes straight into the output.
            if (engine_.escape_function == &escape_html)
                append_escaped_html(out, printed);
            else
                out += engine_.escape_function(printed);
            break;
        }
    }
}

// Steps 1 and 2 of an expression's value: the value of its kind, then its filters.
Result<ValueHandle> Processor::eval_value(const ast::Expr& expr, bool& escape) {
    // Held until the function returns, filters included, so the levels of nested expressions add
    // up on top of it.
    auto level = depth_.enter();
    if (!level) return fail(depth_.too_deep());
    ValueHandle value;
    const auto& v = expr.val.v;
    if (const auto* s = std::get_if<ast::String>(&v)) {
        // A string literal is escaped when printed, just like a variable. Numbers and booleans
        // leave the flag false.
        escape = true;
        value = ValueHandle(Value(s->value));
    } else if (const auto* i = std::get_if<ast::Int>(&v)) {
        value = ValueHandle(Value(static_cast<long long>(i->value)));
    } else if (const auto* f = std::get_if<ast::Float>(&v)) {
        value = ValueHandle(Value(f->value));
    } else if (const auto* b = std::get_if<ast::Bool>(&v)) {
        value = ValueHandle(Value(b->value));
    } else if (const auto* ident = std::get_if<ast::Ident>(&v)) {
        // The published context is the one identifier whose text is not marked for escaping.
        escape = !ident->publish_context;
        const bool defaulted = first_filter_is_default(expr);
        // With a default at hand a missing plain path needs no message.
        auto found =
            defaulted && ident->plain && !ident->publish_context ? lookup_quietly(*ident) : lookup_ident(*ident);
        if (found) {
            // A null counts as missing when `default` comes first: with `x` null, `x |
            // default(value=0)` gives 0. Without a default the null is kept and passed to the
            // filters.
            if (found->get().is_null() && defaulted) {
                auto d = get_default_value(expr);
                if (!d) return d;
                value = std::move(*d);
            } else {
                // A variable printed as it is goes out as the look-up found it.
                if (expr.filters.empty()) return found;
                value = std::move(*found);
            }
        } else if (defaulted) {
            // The error of the look-up is dropped here whatever its cause, which is why the quiet
            // look-up above may leave its message empty.
            auto d = get_default_value(expr);
            if (!d) return d;
            value = std::move(*d);
        } else if (expr.negated) {
            // `not x` of an undefined x is true, with no filter and no escaping.
            settled_ = true;
            return ValueHandle(Value(true));
        } else {
            return fail(std::move(found.error()));
        }
    } else if (const auto* math = std::get_if<ast::MathExpr>(&v)) {
        auto n = eval_math(*math);
        if (!n) return fail(Error::msg(n.error()));
        // An empty number stands for a result that is not finite. `1 / 0` divides to infinity,
        // comes back empty and becomes the text `NaN`.
        value = ValueHandle(n->has_value() ? std::move(**n) : Value("NaN"));
    } else if (std::holds_alternative<ast::LogicExpr>(v)) {
        // Receives the whole expression and not just its logic part, because the negation is
        // applied in there.
        auto b = eval_as_bool(expr);
        if (!b) return fail(std::move(b.error()));
        value = ValueHandle(Value(*b));
    } else if (const auto* test = std::get_if<ast::Box<ast::Test>>(&v)) {
        auto b = eval_test(**test);
        if (!b) return fail(std::move(b.error()));
        value = ValueHandle(Value(*b));
    } else if (const auto* in = std::get_if<ast::In>(&v)) {
        auto b = eval_in_condition(*in);
        if (!b) return fail(std::move(b.error()));
        value = ValueHandle(Value(*b));
    } else if (const auto* call = std::get_if<ast::FunctionCall>(&v)) {
        // The function's own `is_safe` sets `escape`, so a safe function's text is printed
        // unchanged.
        auto r = eval_shared_fn_call(*call, escape);
        if (!r) return fail(std::move(r.error()));
        value = std::move(*r);
    } else if (const auto* macro = std::get_if<ast::Box<ast::MacroCall>>(&v)) {
        // Everything a render writes is UTF-8 already; the whole page is checked once at the end.
        std::string text;
        // Here the text is needed as a value, for a filter or a negation for instance, so it is
        // gathered apart from the output. `escape` stays false: the body's expressions were
        // already escaped as they were rendered, and doing it again would turn `&amp;` into
        // `&amp;amp;`.
        if (auto r = eval_macro_call(**macro, text); !r) return fail(std::move(r.error()));
        if (text.size() > limits_.max_value_bytes) return fail(value_too_large(limits_));
        if (auto r = spend(text_steps(text.size())); !r) return fail(std::move(r.error()));
        value = ValueHandle(Value(std::move(text)));
    } else if (const auto* array = std::get_if<ast::Array>(&v)) {
        base::json::Array items;
        items.reserve(array->values.size());
        // Starts with the array itself, at depth 1. Each item can deepen it: an item of depth 3
        // makes the array at least 4 deep.
        ValueSize size{value_item_bytes, 1};
        for (const auto& item : array->values) {
            auto r = eval_finished(item, true);
            if (!r) return r;
            // Measured before the copy is made.
            ValueSize part = measure_value(r->get());
            size.bytes += part.bytes;
            size.depth = std::max(size.depth, part.depth + 1);
            // Checked after each item, so an oversized literal stops at the item that crosses the
            // limit and the rest are not evaluated.
            if (auto checked = check_value_size(size, limits_); !checked) return fail(std::move(checked.error()));
            items.push_back(std::move(*r).take());
        }
        if (auto r = spend(built_steps(size.bytes)); !r) return fail(std::move(r.error()));
        value = ValueHandle(Value(std::move(items)));
    } else if (const auto* concat = std::get_if<ast::StringConcat>(&v)) {
        auto r = eval_string_concat(*concat, escape);
        if (!r) return fail(std::move(r.error()));
        value = ValueHandle(std::move(*r));
    }

    for (const auto& filter : expr.filters) {
        // Neither name is looked up as a filter: `safe` is read by `finish`, and `default` has had
        // its effect above.
        if (is_name(filter.name, "safe") || is_name(filter.name, "default")) continue;
        auto r = eval_filter(value.get(), filter, escape);
        if (!r) return fail(std::move(r.error()));
        // The old value is replaced only now, because the filter was reading it while it ran.
        value.reset(std::move(*r));
    }
    return value;
}

// Expects at least one filter, which callers ensure through `first_filter_is_default`. The
// argument is evaluated only when the default is needed, so an error inside it stays unnoticed
// while the variable has a value.
Result<ValueHandle> Processor::get_default_value(const ast::Expr& expr) {
    const auto& args = expr.filters.front().args;
    auto it = args.find("value");
    if (it == args.end()) return fail(Error("The `default` filter requires a `value` argument."));
    return eval_unescaped(it->second);
}

// Serves names that are not plain paths, through `process_path`, and the special name that prints
// the visible variables as indented JSON.
Result<ValueHandle> Processor::lookup_ident(std::string_view name) {
    if (name == "__publish_context") {
        std::string text = call_stack_.current_context_cloned().dump_pretty();
        if (auto r = spend(text_steps(text.size())); !r) return fail(std::move(r.error()));
        return ValueHandle(Value(std::move(text)));
    }
    return process_path(name, call_stack_);
}

// For callers that only ask whether the variable exists: the error is empty and must not be shown.
// The identifier must be a plain path.
Result<ValueHandle> Processor::lookup_quietly(const ast::Ident& ident) {
    if (auto found = call_stack_.lookup_plain(ident.value, ident.first_dot)) return std::move(*found);
    return fail(Error(std::string()));
}

// The full form of the look-up, whose error names both the variable and the template being
// rendered. Paths that are not plain go to the overload taking a name.
Result<ValueHandle> Processor::lookup_ident(const ast::Ident& ident) {
    if (ident.publish_context || !ident.plain) return lookup_ident(std::string_view(ident.value));
    if (auto found = call_stack_.lookup_plain(ident.value, ident.first_dot)) return std::move(*found);
    return fail(Error("Variable `" + ident.value + "` not found in context while rendering '" +
                      call_stack_.current_template().name + "'"));
}

Result<Value> Processor::eval_string_concat(const ast::StringConcat& concat, bool& escape) {
    // The parts are gathered and measured first, so an oversized result is never built.
    std::vector<ValueHandle> held;
    std::vector<std::string> texts;
    std::vector<std::string_view> pieces;
    // These reservations are needed for correctness. `pieces` holds views into the other two
    // vectors, and growth would move their elements and could leave views of short strings
    // dangling. A part adds at most one entry to each vector, so the number of parts is enough.
    held.reserve(concat.values.size());
    texts.reserve(concat.values.size());
    pieces.reserve(concat.values.size());
    // The view is taken of the string stored in `texts`, not of the parameter, which ends with the
    // call.
    auto add_text = [&](std::string text) { pieces.push_back(texts.emplace_back(std::move(text))); };
    auto add_value = [&](ValueHandle value) {
        // Moved into `held` before it is viewed, for the same reason. A number has no text to
        // view, so its JSON form is added to `texts`.
        const Value& v = held.emplace_back(std::move(value)).get();
        if (v.is_string())
            pieces.push_back(v.as_string());
        else
            add_text(number_json_text(v));
    };
    for (const auto& part : concat.values) {
        if (const auto* s = std::get_if<ast::String>(&part.v)) {
            pieces.push_back(s->value);
        } else if (const auto* i = std::get_if<ast::Int>(&part.v)) {
            std::string text;
            base::text::append_i64(text, i->value);
            add_text(std::move(text));
        } else if (const auto* f = std::get_if<ast::Float>(&part.v)) {
            std::string text;
            base::text::append_float_plain(text, f->value);
            add_text(std::move(text));
        } else if (const auto* ident = std::get_if<ast::Ident>(&part.v)) {
            // An undefined variable fails the whole concatenation; it does not count as empty
            // text.
            auto v = lookup_ident(*ident);
            if (!v) return fail(std::move(v.error()));
            if (!v->get().is_string() && !v->get().is_number())
                return fail(
                    Error("Tried to concat a value that is not a string or a number from ident " + ident->value));
            add_value(std::move(*v));
        } else if (const auto* call = std::get_if<ast::FunctionCall>(&part.v)) {
            auto v = eval_vexa_fn_call(*call, escape);
            if (!v) return fail(std::move(v.error()));
            if (!v->is_string() && !v->is_number())
                return fail(
                    Error("Tried to concat a value that is not a string or a number from function call " + call->name));
            add_value(ValueHandle(std::move(*v)));
        }
    }
    std::size_t size = 0;
    for (auto piece : pieces) size += piece.size();
    // Tested while only views exist. With a limit of 10 bytes, pieces of 6 and 5 are refused
    // before `out` is allocated.
    if (size > limits_.max_value_bytes) return fail(value_too_large(limits_));
    if (auto r = spend(text_steps(size)); !r) return fail(std::move(r.error()));
    std::string out;
    out.reserve(size);
    for (auto piece : pieces) out += piece;
    return Value(std::move(out));
}

// Without filters the operand goes directly to `eval_as_number`, which keeps an empty number
// empty. With filters the final value must be a number: a text such as `5` is refused and not
// converted.
Result<Number> Processor::eval_expr_as_number(const ast::Expr& expr) {
    if (expr.filters.empty()) return eval_as_number(expr.val);
    auto v = eval_expression(expr);
    if (!v) return fail(std::move(v.error()));
    if (!v->get().is_number()) return fail(Error("Tried to do math with an expression not resulting in a number"));
    return Number(std::move(*v).take());
}

// Has three outcomes: a number, an empty `Number` for a result that is not finite, or an error for
// a kind that cannot take part in arithmetic. An undefined variable is an error, not zero.
Result<Number> Processor::eval_as_number(const ast::ExprVal& val) {
    const auto& v = val.v;
    if (const auto* i = std::get_if<ast::Int>(&v)) return Number(Value(static_cast<long long>(i->value)));
    if (const auto* f = std::get_if<ast::Float>(&v)) return Number(Value(f->value));
    if (const auto* ident = std::get_if<ast::Ident>(&v)) {
        auto found = lookup_ident(*ident);
        if (!found) return fail(std::move(found.error()));
        if (!found->get().is_number())
            return fail(Error("Variable `" + ident->value + "` was used in a math operation but is not a number"));
        return Number(std::move(*found).take());
    }
    if (const auto* call = std::get_if<ast::FunctionCall>(&v)) {
        bool escape = false;
        auto r = eval_vexa_fn_call(*call, escape);
        if (!r) return fail(std::move(r.error()));
        if (!r->is_number())
            return fail(
                Error("Function `" + call->name + "` was used in a math operation but is not returning a number"));
        return Number(std::move(*r));
    }
    if (const auto* s = std::get_if<ast::String>(&v))
        return fail(Error("Tried to do math with a string: `" + s->value + "`"));
    if (const auto* b = std::get_if<ast::Bool>(&v))
        return fail(Error(std::string("Tried to do math with a boolean: `") + (b->value ? "true" : "false") + "`"));
    if (const auto* concat = std::get_if<ast::StringConcat>(&v))
        return fail(Error("Tried to do math with a string concatenation: " + concat->to_template_string()));
    if (const auto* test = std::get_if<ast::Box<ast::Test>>(&v))
        return fail(Error("Tried to do math with a test: " + (*test)->name));
    // Nested arithmetic is passed on as a `Number`. Going through `eval_expression` would turn an
    // empty one into text and fail the outer operation.
    if (const auto* math = std::get_if<ast::MathExpr>(&v)) return eval_math(*math);
    if (const auto* macro = std::get_if<ast::Box<ast::MacroCall>>(&v))
        return fail(Error("Tried to do math with a macro call: " + (*macro)->namespace_ + "::" + (*macro)->name));
    return fail(Error("Tried to do math with an expression not resulting in a number"));
}

namespace {

// Float overflow is not an error, unlike integer overflow: 1e308 times 10 is infinite and gives an
// empty number.
Number float_number(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    return Value(d);
}

// Works in i64 if both operands fit it, else in u64 if both fit that, else in doubles. So 3 + 4
// stays an integer, 3 + 0.5 is 3.5, and -1 + 18446744073709551615, which share no integer kind,
// are added as doubles.
Result<Number> add_sub_mul(ast::MathOperator op, const Value& l, const Value& r) {
    const char* sign = op == ast::MathOperator::Add ? " + " : op == ast::MathOperator::Sub ? " - " : " x ";
    auto overflow = [&](const char* form) {
        return fail(Error(integer_text(l) + sign + integer_text(r) + " results in an out of bounds " + form));
    };
    if (l.is_i64() && r.is_i64()) {
        std::int64_t a = l.as_i64(), b = r.as_i64(), out = 0;
        // The builtins return true on overflow, so 9223372036854775807 + 1 is reported here and
        // the wrapped `out` is dropped.
        bool bad = op == ast::MathOperator::Add   ? __builtin_add_overflow(a, b, &out)
                   : op == ast::MathOperator::Sub ? __builtin_sub_overflow(a, b, &out)
                                                  : __builtin_mul_overflow(a, b, &out);
        if (bad) return overflow("i64");
        return Number(Value(static_cast<long long>(out)));
    }
    if (l.is_u64() && r.is_u64()) {
        std::uint64_t a = l.as_u64(), b = r.as_u64(), out = 0;
        bool bad = op == ast::MathOperator::Add   ? __builtin_add_overflow(a, b, &out)
                   : op == ast::MathOperator::Sub ? __builtin_sub_overflow(a, b, &out)
                                                  : __builtin_mul_overflow(a, b, &out);
        if (bad) return overflow("u64");
        return Number(Value(static_cast<unsigned long long>(out)));
    }
    double a = l.as_f64(), b = r.as_f64();
    double out = op == ast::MathOperator::Add ? a + b : op == ast::MathOperator::Sub ? a - b : a * b;
    return float_number(out);
}

// Divides in doubles even for integers, then returns a whole quotient as an integer: 6 / 2 gives 3
// and 7 / 2 gives 3.5. Dividing by zero gives infinity or NaN, hence an empty number and no error.
Number divide(const Value& l, const Value& r) {
    double q = l.as_f64() / r.as_f64();
    if (!std::isfinite(q)) return std::nullopt;
    if (q == std::trunc(q)) {
        constexpr double limit = 9223372036854775808.0;  // 2^63
        // Converting a double outside the i64 range is undefined behaviour, so it is clamped
        // first. 2^63 is itself one past the maximum, hence `>=`, while -2^63 still fits, hence
        // `<`. A quotient of 1e19 becomes 9223372036854775807.
        std::int64_t i = q >= limit   ? std::numeric_limits<std::int64_t>::max()
                         : q < -limit ? std::numeric_limits<std::int64_t>::min()
                                      : static_cast<std::int64_t>(q);
        return Value(static_cast<long long>(i));
    }
    return Value(q);
}

}  // namespace

Result<Number> Processor::eval_math(const ast::MathExpr& math) {
    auto level = depth_.enter();
    if (!level) return fail(depth_.too_deep());
    auto lhs = eval_expr_as_number(*math.lhs);
    if (!lhs) return lhs;
    auto rhs = eval_expr_as_number(*math.rhs);
    if (!rhs) return rhs;
    // Tested before the operands are dereferenced below. One empty operand makes the result empty,
    // though both sides have been evaluated by then and an error in either is still reported.
    if (!lhs->has_value() || !rhs->has_value()) return Number();
    const Value& l = **lhs;
    const Value& r = **rhs;
    switch (math.operator_) {
        case ast::MathOperator::Add:
        case ast::MathOperator::Sub:
        case ast::MathOperator::Mul: return add_sub_mul(math.operator_, l, r);
        case ast::MathOperator::Div: return divide(l, r);
        case ast::MathOperator::Modulo: {
            // A lambda, so that the two expressions are put into words only when the failure
            // occurs.
            auto by_zero = [&] {
                return fail(
                    Error("Tried to do a modulo by zero: " + ast::debug(*math.lhs) + "/" + ast::debug(*math.rhs)));
            };
            if (l.is_i64() && r.is_i64()) {
                std::int64_t a = l.as_i64(), b = r.as_i64();
                if (b == 0) return by_zero();
                // The one quotient that overflows (INT64_MIN / -1) has no remainder.
                if (b == -1) return Number(Value(0));
                // The remainder takes the sign of the left operand, as in C++: -7 % 3 is -1.
                return Number(Value(static_cast<long long>(a % b)));
            }
            if (l.is_u64() && r.is_u64()) {
                if (r.as_u64() == 0) return by_zero();
                return Number(Value(static_cast<unsigned long long>(l.as_u64() % r.as_u64())));
            }
            // With a float on either side a zero divisor is not reported: `fmod` gives NaN, and
            // the result is an empty number.
            return float_number(std::fmod(l.as_f64(), r.as_f64()));
        }
    }
    return Number();
}

// Gives the truth of an expression by its kind. Branches that only set `result` get the negation
// on the last line; those that return early have applied it already or pass on a failure.
Result<bool> Processor::eval_as_bool(const ast::Expr& expr) {
    auto level = depth_.enter();
    if (!level) return fail(depth_.too_deep());
    const auto& v = expr.val.v;
    bool result = false;
    if (std::holds_alternative<ast::Int>(v) || std::holds_alternative<ast::Float>(v) ||
        std::holds_alternative<ast::MathExpr>(v)) {
        auto n = eval_as_number(expr.val);
        if (!n) return fail(std::move(n.error()));
        // An empty number counts as false, like zero.
        result = n->has_value() && (*n)->as_f64() != 0.0;
    } else if (const auto* s = std::get_if<ast::String>(&v)) {
        result = !s->value.empty();
    } else if (const auto* b = std::get_if<ast::Bool>(&v)) {
        result = b->value;
    } else if (const auto* test = std::get_if<ast::Box<ast::Test>>(&v)) {
        auto r = eval_test(**test);
        if (!r) return r;
        result = *r;
    } else if (const auto* in = std::get_if<ast::In>(&v)) {
        auto r = eval_in_condition(*in);
        if (!r) return r;
        result = *r;
    } else if (const auto* macro = std::get_if<ast::Box<ast::MacroCall>>(&v)) {
        std::string scratch;
        if (auto r = eval_macro_call(**macro, scratch); !r) return fail(std::move(r.error()));
        if (auto r = spend(text_steps(scratch.size())); !r) return fail(std::move(r.error()));
        // Any text makes it true, even a single space or line break left by the macro's body.
        result = !scratch.empty();
    } else if (const auto* call = std::get_if<ast::FunctionCall>(&v)) {
        bool escape = false;
        auto r = eval_vexa_fn_call(*call, escape);
        if (!r) return fail(std::move(r.error()));
        // No truthiness is applied to a function's answer: a number or a text is an error here,
        // unlike for a variable.
        if (!r->is_bool())
            return fail(
                Error("Function `" + call->name + "` was used in a logic operation but is not returning a bool"));
        result = r->as_bool();
    } else if (const auto* ident = std::get_if<ast::Ident>(&v); ident && expr.filters.empty()) {
        // The truth of a variable is read where it is held: no value is made, none escaped.
        auto inner = depth_.enter();
        // This second level matches the one `eval_value` would take, so reading the variable
        // directly does not change how deep a template may nest.
        if (!inner) return fail(depth_.too_deep());
        if (ident->plain && !ident->publish_context) {
            if (const Value* held = call_stack_.held_plain(ident->value, ident->first_dot))
                return expr.negated != is_truthy(*held);
        }
        auto found = ident->plain && !ident->publish_context ? lookup_quietly(*ident) : lookup_ident(*ident);
        // `not x` of an undefined x is true, `x` false.
        if (!found) return expr.negated;
        return expr.negated != is_truthy(found->get());
    } else if (std::holds_alternative<ast::Ident>(v) || std::holds_alternative<ast::StringConcat>(v) ||
               std::holds_alternative<ast::Array>(v)) {
        // The whole expression, negation included.
        auto r = eval_expression(expr);
        if (!r) {
            // A variable with filters that cannot be evaluated reads as false, whereas a
            // concatenation or an array passes its failure on.
            if (std::holds_alternative<ast::Ident>(v)) return false;
            return fail(std::move(r.error()));
        }
        // Returned directly, since going on to the last line would apply the negation a second
        // time.
        return is_truthy(r->get());
    } else if (const auto* logic = std::get_if<ast::LogicExpr>(&v)) {
        return eval_logic(expr, *logic);
    }
    return expr.negated ? !result : result;
}

Result<bool> Processor::eval_logic(const ast::Expr& expr, const ast::LogicExpr& logic) {
    bool result = false;
    switch (logic.operator_) {
        case ast::LogicOperator::Or:
        case ast::LogicOperator::And: {
            auto l = eval_as_bool(*logic.lhs);
            if (!l) return l;
            bool is_or = logic.operator_ == ast::LogicOperator::Or;
            // The left side settles the answer when it equals `is_or`: true for `or`, false for
            // `and`. In `false and b` both are false, so the result is false and `b` is never
            // evaluated; in `true and b` the result is that of `b`.
            if (*l == is_or) {
                result = is_or;
            } else {
                auto r = eval_as_bool(*logic.rhs);
                if (!r) return r;
                result = *r;
            }
            break;
        }
        case ast::LogicOperator::Gt:
        case ast::LogicOperator::Gte:
        case ast::LogicOperator::Lt:
        case ast::LogicOperator::Lte: {
            // Ordering is for numbers alone, so two texts fail here instead of being compared
            // alphabetically.
            auto l = eval_expr_as_number(*logic.lhs);
            if (!l) return fail(std::move(l.error()));
            auto r = eval_expr_as_number(*logic.rhs);
            if (!r) return fail(std::move(r.error()));
            // An empty number makes the comparison an error rather than false, and this also keeps
            // the dereferences below valid.
            if (!l->has_value() || !r->has_value()) return fail(Error("Comparison to NaN"));
            double a = (*l)->as_f64(), b = (*r)->as_f64();
            switch (logic.operator_) {
                case ast::LogicOperator::Gt: result = a > b; break;
                case ast::LogicOperator::Gte: result = a >= b; break;
                case ast::LogicOperator::Lt: result = a < b; break;
                default: result = a <= b; break;
            }
            break;
        }
        case ast::LogicOperator::Eq:
        case ast::LogicOperator::NotEq: {
            auto l = eval_expression(*logic.lhs);
            if (!l) return fail(std::move(l.error()));
            auto r = eval_expression(*logic.rhs);
            if (!r) return fail(std::move(r.error()));
            const Value& a = l->get();
            const Value& b = r->get();
            // Charged before comparing, by the size of both sides, as equality may have to walk
            // two whole arrays or objects.
            if (auto spent = spend(walk_steps(a) + walk_steps(b)); !spent) return fail(std::move(spent.error()));
            // A number against anything else is unequal both ways, and the negation is not applied.
            if (a.is_number() != b.is_number()) return false;
            // Numbers are compared as doubles so that the kinds can mix: 1 == 1.0 is true.
            bool equal = a.is_number() ? a.as_f64() == b.as_f64() : a == b;
            result = logic.operator_ == ast::LogicOperator::Eq ? equal : !equal;
            break;
        }
    }
    return expr.negated ? !result : result;
}

Result<bool> Processor::eval_in_condition(const ast::In& in) {
    // The lambda limits the guard to this one evaluation. Both sides need their raw text: with
    // escaping on, a `&` would be searched for as `&amp;`.
    Result<ValueHandle> lhs = [&] {
        EscapeOff off(autoescape_);
        return eval_expression(*in.lhs);
    }();
    if (!lhs) return fail(std::move(lhs.error()));
    Result<ValueHandle> rhs = [&] {
        EscapeOff off(autoescape_);
        return eval_expression(*in.rhs);
    }();
    if (!rhs) return fail(std::move(rhs.error()));
    const Value& l = lhs->get();
    const Value& r = rhs->get();
    // Only the container is charged for, as it is what gets searched.
    if (auto spent = spend(walk_steps(r)); !spent) return fail(std::move(spent.error()));
    bool present = false;
    if (r.is_string()) {
        if (!l.is_string())
            return fail(Error("Tried to check if " + value_debug(l) + " is in a string, but it isn't a string"));
        // An empty text is found in every string, the empty one included.
        present = r.as_string().find(l.as_string()) != std::string::npos;
    } else if (r.is_array()) {
        for (const auto& item : r.as_array()) {
            // Uses the equality of `Value` itself, not the comparison as doubles that `eval_logic`
            // makes for numbers.
            if (item == l) {
                present = true;
                break;
            }
        }
    } else if (r.is_object()) {
        if (!l.is_string())
            return fail(Error("Tried to check if " + value_debug(l) + " is in a object, but it isn't a string"));
        // Looks among the keys of the object; its values are not searched.
        present = r.find(l.as_string()) != nullptr;
    } else {
        return fail(Error("The `in` operator only supports strings, arrays and objects."));
    }
    // This is the negation of `not in`. One in front of the whole expression is held in
    // `Expr::negated` and applied by the caller.
    return in.negated ? !present : present;
}

}  // namespace vexa::renderer
