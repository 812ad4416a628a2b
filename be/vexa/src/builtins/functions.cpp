// Built-in global functions: range, now, throw, random and env.
#include <random>

#include "base/proc/shareable_env.hpp"
#include "base/time/time.hpp"
#include "builtins/functions.hpp"

namespace vexa::builtins::functions {

namespace {

// "Function `{}` received {}={} but `{}` can only be {}"
Error received(std::string_view function, std::string_view arg, const Value& value, std::string_view label,
               std::string_view kind) {
    // `arg` is the name the caller wrote and `label` the one used in the explanation. They can
    // differ: range passes "step_by" and "step".
    return Error("Function `" + std::string(function) + "` received " + std::string(arg) + "=" + value.dump() +
                 " but `" + std::string(label) + "` can only be " + std::string(kind));
}

}  // namespace

// Counts from `start`, 0 by default, up to but not including `end`, in steps of `step_by`, 1 by
// default. Values that fail is_u64 are refused.
Result<Value> range(const Args& args) {
    std::uint64_t start = 0, step = 1;
    if (const Value* v = args.get("start")) {
        if (!v->is_u64()) return fail(received("range", "start", *v, "start", "a number"));
        start = v->as_u64();
    }
    if (const Value* v = args.get("step_by")) {
        if (!v->is_u64()) return fail(received("range", "step_by", *v, "step", "a number"));
        step = v->as_u64();
    }
    const Value* end_arg = args.get("end");
    if (end_arg == nullptr) return fail(Error("Function `range` was called without a `end` argument"));
    if (!end_arg->is_u64()) return fail(received("range", "end", *end_arg, "end", "a number"));
    std::uint64_t end = end_arg->as_u64();
    // The order of these checks matters. With start > end gone, the subtraction below can't wrap.
    // With equal bounds gone, end - start - 1 is at least 0. A zero step is refused before the
    // division, though equal bounds give an empty array whatever the step.
    if (start > end)
        return fail(Error("Function `range` was called with a `start` argument greater than the `end` one"));
    if (start == end) return Value(base::json::Array());
    if (step == 0) return fail(Error("Function `range` was called with a `step_by` argument of 0"));
    // Rounds up without overflowing: 0 to 10 by 3 gives 9 / 3 + 1 = 4 values, namely 0, 3, 6 and
    // 9. The limit is tested before any memory is reserved.
    std::uint64_t count = (end - start - 1) / step + 1;
    if (count > max_range_length)
        return fail(Error("Function `range` would make " + std::to_string(count) + " values, more than the limit of " +
                          std::to_string(max_range_length)));
    base::json::Array out;
    out.reserve(count);
    // i * step is at most end - start - 1, so the sum stays below `end` and can't overflow.
    for (std::uint64_t i = 0; i < count; ++i) out.emplace_back(start + i * step);
    return Value(std::move(out));
}

// Returns either a number of seconds or an RFC 3339 text, in local time unless `utc` is true.
// `timestamp` takes precedence: `utc` is still checked for its type but then has no effect.
Result<Value> now(const Args& args) {
    bool utc = false, timestamp = false;
    if (const Value* v = args.get("utc")) {
        if (!v->is_bool()) return fail(received("now", "utc", *v, "utc", "a boolean"));
        utc = v->as_bool();
    }
    if (const Value* v = args.get("timestamp")) {
        if (!v->is_bool()) return fail(received("now", "timestamp", *v, "timestamp", "a boolean"));
        timestamp = v->as_bool();
    }
    auto instant = base::time::now();
    if (timestamp) return Value(static_cast<long long>(instant.seconds));
    auto reading = base::time::in_zone(instant, utc ? base::time::Zone::utc() : base::time::Zone::local());
    if (!reading) return fail(Error("Function `now` could not read the clock"));
    return Value(base::time::format_rfc3339(*reading));
}

// Every path returns a failure. With a proper `message` the error consists of that text alone,
// with no prefix.
Result<Value> throw_error(const Args& args) {
    const Value* message = args.get("message");
    if (message == nullptr) return fail(Error("Function `throw` was called without a `message` argument"));
    if (!message->is_string()) return fail(received("throw", "message", *message, "message", "a string"));
    return fail(Error(message->as_string()));
}

// Draws a whole number from `start`, 0 by default, up to but not including `end`. An empty
// interval is an error, which also guarantees the distribution a lower bound no greater than its
// upper one.
Result<Value> random(const Args& args) {
    std::int64_t start = 0;
    if (const Value* v = args.get("start")) {
        if (!v->is_i64()) return fail(received("get_random", "start", *v, "start", "a number"));
        start = v->as_i64();
    }
    const Value* end_arg = args.get("end");
    if (end_arg == nullptr) return fail(Error("Function `get_random` didn't receive an `end` argument"));
    if (!end_arg->is_i64()) return fail(received("get_random", "end", *end_arg, "end", "a number"));
    std::int64_t end = end_arg->as_i64();
    if (start >= end)
        return fail(Error("Function `get_random` received start=" + std::to_string(start) +
                          " and end=" + std::to_string(end) + " but `start` has to be less than `end`"));
    // Seeded once per thread, on the first draw there. Threads share no generator state, so no
    // lock is needed.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // Drawn from [start, end - 1]: a closed range never overflows.
    std::uniform_int_distribution<std::int64_t> draw(start, end - 1);
    return Value(static_cast<long long>(draw(generator)));
}

// Looks the name up through shareable_env first, then falls back to `default`, and fails if
// neither gives a value. The default is returned as it is, whatever its type.
Result<Value> env(const Args& args) {
    const Value* name = args.get("name");
    if (name == nullptr) return fail(Error("Function `get_env` didn't receive a `name` argument"));
    if (!name->is_string()) return fail(received("get_env", "name", *name, "name", "a string"));
    const std::string& key = name->as_string();
    if (auto found = base::proc::shareable_env(key)) return Value(std::move(*found));
    if (const Value* fallback = args.get("default")) return *fallback;
    return fail(Error("Environment variable `" + key + "` not found"));
}

}  // namespace vexa::builtins::functions
