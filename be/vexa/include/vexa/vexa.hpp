#pragma once
// The template engine's registry and front door: named templates, filters, testers and global
// functions, inheritance chains, macro imports and rendering.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json/value.hpp"
#include "vexa/context.hpp"
#include "vexa/errors.hpp"
#include "vexa/limits.hpp"
#include "vexa/template.hpp"

namespace vexa {

// The named arguments of one filter or function call. The call's own arguments (a nameless
// first one under "__") are owned or shared with the render; the hidden "__" values of the
// render's context are borrowed from it and win over own arguments of the same name.
class Args {
public:
    Args() = default;

    // Adds or replaces an own argument.
    void set(std::string name, base::json::Value value);
    // Adds or replaces an own argument held by the caller too (a value of the render's context
    // or frames), which is not copied.
    void set_shared(std::string name, std::shared_ptr<const base::json::Value> value);
    void reserve(std::size_t own) { own_.reserve(own); }
    // Drops every argument and the context and limits, keeping the room (for another call).
    void clear() {
        own_.clear();
        hidden_ = nullptr;
        limits_ = nullptr;
    }
    // The render's context whose "__" entries take part in the look-ups.
    void set_hidden(const Context* context) { hidden_ = context; }
    // The render's context, when the call comes from a render.
    const Context* context() const { return hidden_; }
    // The limits of the render making the call (which outlive the call); filters that grow
    // values check against them. The defaults without a render.
    void set_limits(const RenderLimits& limits) { limits_ = &limits; }
    const RenderLimits& limits() const { return limits_ != nullptr ? *limits_ : default_limits_; }

    const base::json::Value* get(std::string_view name) const;
    bool contains(std::string_view name) const { return get(name) != nullptr; }
    // Every visible argument once, own ones first, then the hidden ones.
    template <class F>
    void for_each(F&& f) const {
        for (const auto& arg : own_) {
            if (!shadowed(arg.name)) f(std::string_view(arg.name), arg.value());
        }
        if (hidden_ != nullptr)
            hidden_->for_each_hidden(
                [&](const std::string& name, const base::json::Value& v) { f(std::string_view(name), v); });
    }
    std::size_t size() const;

private:
    struct Own {
        std::string name;
        base::json::Value owned;
        std::shared_ptr<const base::json::Value> shared;
        const base::json::Value& value() const { return shared ? *shared : owned; }
    };
    bool shadowed(std::string_view name) const;
    Own& slot(std::string name);

    static const RenderLimits default_limits_;
    std::vector<Own> own_;
    const Context* hidden_ = nullptr;
    const RenderLimits* limits_ = nullptr;
};

class Filter {
public:
    virtual ~Filter() = default;
    virtual Result<base::json::Value> filter(const base::json::Value& value, const Args& args) const = 0;
    // True when the result must not be escaped.
    virtual bool is_safe() const { return false; }
    // True when the filter reads nothing but its value, its arguments and the render's context, or
    // tells the context's read log itself what else it read; else each call is told to the log.
    virtual bool logs_reads() const { return false; }
};

class Function {
public:
    virtual ~Function() = default;
    virtual Result<base::json::Value> call(const Args& args) const = 0;
    // The answer as a value the render may hold without copying it: a function that keeps its
    // answers between calls hands out the kept one. By default call()'s answer.
    virtual Result<std::shared_ptr<const base::json::Value>> call_shared(const Args& args) const;
    virtual bool is_safe() const { return false; }
    // A shared object of the function's own (the caller recognises its type); none by default.
    virtual std::any shared_context() const { return {}; }
    // As Filter::logs_reads.
    virtual bool logs_reads() const { return false; }
};

class Test {
public:
    virtual ~Test() = default;
    // `value` is null when the tested variable is undefined.
    virtual Result<bool> test(const base::json::Value* value, std::span<const base::json::Value> args) const = 0;
    // As Filter::logs_reads.
    virtual bool logs_reads() const { return false; }
};

using FilterFn = std::function<Result<base::json::Value>(const base::json::Value&, const Args&)>;
using FunctionFn = std::function<Result<base::json::Value>(const Args&)>;
using TestFn = std::function<Result<bool>(const base::json::Value*, std::span<const base::json::Value>)>;

// Plain functions as objects of the interfaces, keeping the defaults of the other operations but
// `logs_reads`, which is the one given.
std::shared_ptr<const Filter> make_filter(FilterFn fn, bool logs_reads = false);
std::shared_ptr<const Function> make_function(FunctionFn fn, bool logs_reads = false);
std::shared_ptr<const Test> make_test(TestFn fn, bool logs_reads = false);

using EscapeFn = std::string (*)(std::string_view);

class Vexa {
public:
    // An engine with the built-in filters, testers and functions.
    Vexa();

    std::unordered_map<std::string, Template> templates;
    std::unordered_map<std::string, std::shared_ptr<const Filter>> filters;
    std::unordered_map<std::string, std::shared_ptr<const Test>> testers;
    std::unordered_map<std::string, std::shared_ptr<const Function>> functions;
    // Template-name endings that switch escaping on.
    std::vector<std::string> escape_suffixes{".html", ".htm", ".xml"};
    EscapeFn escape_function = &escape_html;
    // Bounds on every render's output and on each value a render builds.
    RenderLimits limits;

    // A name registered again replaces the earlier object.
    void register_filter(std::string name, std::shared_ptr<const Filter> filter);
    void register_filter(std::string name, FilterFn fn) {
        register_filter(std::move(name), make_filter(std::move(fn)));
    }
    void register_tester(std::string name, std::shared_ptr<const Test> tester);
    void register_tester(std::string name, TestFn fn) { register_tester(std::move(name), make_test(std::move(fn))); }
    void register_function(std::string name, std::shared_ptr<const Function> function);
    void register_function(std::string name, FunctionFn fn) {
        register_function(std::move(name), make_function(std::move(fn)));
    }

    // Parses and stores a template, then rebuilds the inheritance chains and checks the macro
    // imports. A parse failure ("Failed to parse '{}'") leaves the registry unchanged; a chain
    // or import failure is reported with the template stored.
    Result<void> add_raw_template(std::string_view name, std::string_view text);
    // Stores all (the first parse failure ends it), then builds chains and checks imports once.
    Result<void> add_raw_templates(const std::vector<std::pair<std::string, std::string>>& named_texts);
    Result<void> add_raw_templates(const std::map<std::string, std::string>& named_texts);
    // Adds the templates, filters, testers and functions of `other` whose names are absent here.
    Result<void> extend(const Vexa& other);
    Result<void> build_inheritance_chains();
    Result<void> check_macro_files() const;

    // Renders a registered template; escaping is on when its name ends with an escape suffix.
    Result<std::string> render(std::string_view name, const Context& context) const;
    // Renders a text as the template "__vexa_one_off", which is removed afterwards.
    Result<std::string> render_str(std::string_view text, const Context& context);
    // Renders a text on a fresh default engine.
    static Result<std::string> one_off(std::string_view text, const Context& context, bool autoescape);

private:
    template <class It>
    Result<void> add_all(It begin, It end);
};

// The reserved name of texts rendered by `render_str`.
inline constexpr std::string_view one_off_name = "__vexa_one_off";

}  // namespace vexa
