/*
 * Stores the named arguments of a call and wraps plain callables as Filter, Function and Test
 * objects. Both setters go through slot, which keeps one entry per name, and an entry holds its
 * value either owned or behind a shared pointer. Lookups of names that start with two underscores
 * try the optional hidden_ set first and then own_. The make_ functions return shared pointers to
 * const adapters, which forward to the stored callable and report the logs_reads flag they were
 * built with.
 */
#include "vexa/vexa.hpp"

namespace vexa {

namespace {
bool hidden_name(std::string_view name) { return name.size() >= 2 && name[0] == '_' && name[1] == '_'; }
}  // namespace

const RenderLimits Args::default_limits_{};

// Searches linearly and appends an empty entry only for a new name, so setting a name twice
// replaces its value instead of adding a second entry.
Args::Own& Args::slot(std::string name) {
    for (auto& own : own_) {
        if (own.name == name) return own;
    }
    return own_.emplace_back(Own{std::move(name), {}, {}});
}

void Args::set(std::string name, base::json::Value value) {
    Own& own = slot(std::move(name));
    own.owned = std::move(value);
    // set and set_shared each clear the other's field, so an entry never carries two competing
    // values.
    own.shared.reset();
}

void Args::set_shared(std::string name, std::shared_ptr<const base::json::Value> value) {
    Own& own = slot(std::move(name));
    own.owned = base::json::Value();
    own.shared = std::move(value);
}

// With hidden_ present, `__x` is looked up there first and falls back to own_ on a miss, while
// `_x` goes straight to own_. A null result means the argument was not passed.
const base::json::Value* Args::get(std::string_view name) const {
    if (hidden_ != nullptr && hidden_name(name)) {
        if (const auto* v = hidden_->get(name)) return v;
    }
    for (const auto& own : own_) {
        if (own.name == name) return &own.value();
    }
    return nullptr;
}

bool Args::shadowed(std::string_view name) const {
    return hidden_ != nullptr && hidden_name(name) && hidden_->get(name) != nullptr;
}

std::size_t Args::size() const {
    std::size_t n = 0;
    // Counts what for_each visits rather than own_.size(), so the count and an iteration stay in
    // step.
    for_each([&](std::string_view, const base::json::Value&) { ++n; });
    return n;
}

namespace {

class FnFilter final : public Filter {
public:
    FnFilter(FilterFn fn, bool logs_reads) : fn_(std::move(fn)), logs_reads_(logs_reads) {}
    bool logs_reads() const override { return logs_reads_; }
    Result<base::json::Value> filter(const base::json::Value& value, const Args& args) const override {
        return fn_(value, args);
    }

private:
    FilterFn fn_;
    bool logs_reads_;
};

class FnFunction final : public Function {
public:
    FnFunction(FunctionFn fn, bool logs_reads) : fn_(std::move(fn)), logs_reads_(logs_reads) {}
    bool logs_reads() const override { return logs_reads_; }
    Result<base::json::Value> call(const Args& args) const override { return fn_(args); }

private:
    FunctionFn fn_;
    bool logs_reads_;
};

class FnTest final : public Test {
public:
    FnTest(TestFn fn, bool logs_reads) : fn_(std::move(fn)), logs_reads_(logs_reads) {}
    bool logs_reads() const override { return logs_reads_; }
    Result<bool> test(const base::json::Value* value, std::span<const base::json::Value> args) const override {
        return fn_(value, args);
    }

private:
    TestFn fn_;
    bool logs_reads_;
};

}  // namespace

std::shared_ptr<const Filter> make_filter(FilterFn fn, bool logs_reads) {
    return std::make_shared<const FnFilter>(std::move(fn), logs_reads);
}
// Moves the result of call into a new shared value without copying it; an error passes through.
// FnFunction relies on this version.
Result<std::shared_ptr<const base::json::Value>> Function::call_shared(const Args& args) const {
    auto answer = call(args);
    if (!answer) return fail(std::move(answer.error()));
    return std::make_shared<const base::json::Value>(std::move(*answer));
}

std::shared_ptr<const Function> make_function(FunctionFn fn, bool logs_reads) {
    return std::make_shared<const FnFunction>(std::move(fn), logs_reads);
}
std::shared_ptr<const Test> make_test(TestFn fn, bool logs_reads) {
    return std::make_shared<const FnTest>(std::move(fn), logs_reads);
}

}  // namespace vexa
