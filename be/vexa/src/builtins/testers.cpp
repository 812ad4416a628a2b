// Built-in testers.
#include "vexa/builtins/testers.hpp"

#include <cmath>

#include "base/regex/author_pattern.hpp"
#include "builtins/register.hpp"
#include "vexa/vexa.hpp"

namespace vexa::builtins::testers {

using base::json::Value;
using Values = std::span<const Value>;

// A null pointer stands for an undefined variable. A variable that exists but holds a null value
// has a pointer and passes.
Result<void> value_defined(std::string_view tester, const Value* value) {
    if (value == nullptr)
        return fail(Error("Tester `" + std::string(tester) + "` was called on an undefined variable"));
    return {};
}

// Checks the upper bound alone. Too few arguments pass, so testers that need one must test
// `args.empty()` before reading `args[0]`. A maximum of 0 has its own wording.
Result<void> number_args_allowed(std::string_view tester, std::size_t max, std::size_t given) {
    if (max == 0 && given != 0)
        return fail(
            Error("Tester `" + std::string(tester) + "` was called with some args but this test doesn't take args"));
    if (given > max)
        return fail(Error("Tester `" + std::string(tester) + "` was called with " + std::to_string(given) +
                          " args, the max number is " + std::to_string(max)));
    return {};
}

namespace {

// Steps 1 and 2 of every tester: the argument count, then a present value.
Result<void> checked(std::string_view tester, std::size_t max, const Value* value, Values args) {
    // The count comes first, so a call with too many arguments on an undefined variable reports
    // the arguments. After a success `value` may be dereferenced.
    if (auto r = number_args_allowed(tester, max, args.size()); !r) return r;
    return value_defined(tester, value);
}

// `parameter` chooses the wording: true blames the argument, false the tested variable.
Error not_a_string(std::string_view tester, bool parameter) {
    return Error("Tester `" + std::string(tester) + "` was called " +
                 (parameter ? "with a parameter" : "on a variable") + " that isn't a string");
}

// Checks the argument count alone and not through checked, because here a missing value is the
// answer and not an error. undefined does the same with the opposite result.
Result<bool> defined(const Value* value, Values args) {
    if (auto r = number_args_allowed("defined", 0, args.size()); !r) return fail(std::move(r.error()));
    return value != nullptr;
}

Result<bool> undefined(const Value* value, Values args) {
    if (auto r = number_args_allowed("undefined", 0, args.size()); !r) return fail(std::move(r.error()));
    return value == nullptr;
}

Result<bool> odd(const Value* value, Values args) {
    if (auto r = checked("odd", 0, value, args); !r) return fail(std::move(r.error()));
    if (!value->is_number()) return fail(Error("Tester `odd` was called on a variable that isn't a number"));
    double x = value->as_f64();
    // Takes the remainder after division by 2, rounding the quotient toward zero: 7 leaves 1 and
    // -3 leaves -1. Comparing with 0 and not with 1 is what makes negative odd numbers count.
    return x - 2.0 * std::trunc(x / 2.0) != 0.0;
}

Result<bool> even(const Value* value, Values args) {
    // Run before odd is called so that a wrong count or an undefined variable is reported under
    // the name `even`. The arguments are known to be empty afterwards, so odd gets an empty list.
    if (auto r = checked("even", 0, value, args); !r) return fail(std::move(r.error()));
    auto r = odd(value, {});
    if (!r) return r;
    return !*r;
}

Result<bool> string(const Value* value, Values args) {
    if (auto r = checked("string", 0, value, args); !r) return fail(std::move(r.error()));
    return value->is_string();
}

Result<bool> number(const Value* value, Values args) {
    if (auto r = checked("number", 0, value, args); !r) return fail(std::move(r.error()));
    return value->is_number();
}

Result<bool> divisibleby(const Value* value, Values args) {
    if (auto r = checked("divisibleby", 1, value, args); !r) return fail(std::move(r.error()));
    if (!value->is_number()) return fail(Error("Tester `divisibleby` was called on a variable that isn't a number"));
    if (args.empty() || !args[0].is_number())
        return fail(Error("Tester `divisibleby` was called with a parameter that isn't a number"));
    // The remainder has the sign of the value, but -0.0 equals 0.0, so -9 is divisible by 3. With
    // a divisor of 0 fmod gives NaN, which equals nothing, and the answer is false instead of an
    // error.
    return std::fmod(value->as_f64(), args[0].as_f64()) == 0.0;
}

// True for arrays and objects. A string is not iterable here, and gives false, not an error.
Result<bool> iterable(const Value* value, Values args) {
    if (auto r = checked("iterable", 0, value, args); !r) return fail(std::move(r.error()));
    return value->is_array() || value->is_object();
}

Result<bool> object(const Value* value, Values args) {
    if (auto r = checked("object", 0, value, args); !r) return fail(std::move(r.error()));
    return value->is_object();
}

// The value and the first argument of a text tester.
Result<std::pair<std::string_view, std::string_view>> texts(std::string_view tester, const Value* value, Values args) {
    // The common entry of starting_with, ending_with and matching: at most one argument, a present
    // value, and both of them strings. The two views borrow from `value` and `args` and must not
    // outlive them.
    if (auto r = checked(tester, 1, value, args); !r) return fail(std::move(r.error()));
    if (!value->is_string()) return fail(not_a_string(tester, false));
    if (args.empty() || !args[0].is_string()) return fail(not_a_string(tester, true));
    return std::make_pair(std::string_view(value->as_string()), std::string_view(args[0].as_string()));
}

Result<bool> starting_with(const Value* value, Values args) {
    auto t = texts("starting_with", value, args);
    if (!t) return fail(std::move(t.error()));
    // An empty argument matches every text, here and in ending_with.
    return t->first.starts_with(t->second);
}

Result<bool> ending_with(const Value* value, Values args) {
    auto t = texts("ending_with", value, args);
    if (!t) return fail(std::move(t.error()));
    return t->first.ends_with(t->second);
}

// The meaning depends on the type of the value: a substring in a string, an equal item in an
// array, a key or a path in an object. Other types are an error. checked doesn't require the
// argument, so each branch tests for it.
Result<bool> containing(const Value* value, Values args) {
    if (auto r = checked("containing", 1, value, args); !r) return fail(std::move(r.error()));
    if (value->is_string()) {
        if (args.empty() || !args[0].is_string()) return fail(not_a_string("containing", true));
        return value->as_string().find(args[0].as_string()) != std::string::npos;
    }
    if (value->is_array()) {
        // The argument may have any type here, as items are compared as whole values. In the other
        // two branches it must be a string.
        if (args.empty()) return fail(Error("Tester `containing` was called on an array without a value to look for"));
        for (const auto& item : value->as_array()) {
            if (item == args[0]) return true;
        }
        return false;
    }
    if (value->is_object()) {
        if (args.empty() || !args[0].is_string()) return fail(not_a_string("containing", true));
        std::string_view key = args[0].as_string();
        // Without a slash the argument is a plain key of the object. With one it is a path into
        // nested values, so it isn't tried as a key.
        if (key.find('/') == std::string_view::npos) return value->find(key) != nullptr;
        while (!key.empty() && key.front() == '/') key.remove_prefix(1);
        // The leading slashes were removed above and exactly one is put back, so "a/b", "/a/b" and
        // "//a/b" all resolve as "/a/b".
        return resolve_pointer(*value, "/" + std::string(key)) != nullptr;
    }
    return fail(Error("Tester `containing` can only be used on string, array or map"));
}

// Compiles the pattern on every call. An invalid pattern and a search that breaks off are separate
// errors, and neither is reported as a plain "no match".
Result<bool> matching(const Value* value, Values args) {
    auto t = texts("matching", value, args);
    if (!t) return fail(std::move(t.error()));
    auto re = base::regex::AuthorPattern::compile(t->second);
    if (!re) return fail(Error("Tester `matching`: Invalid regular expression: " + re.error().message()));
    auto found = re->search(t->first);
    // A failed search differs from a search that found nothing: the first returns an error, the
    // second gives false through `*found`.
    if (!found) return fail(Error("Tester `matching`: " + found.error().message()));
    return *found;
}

}  // namespace

}  // namespace vexa::builtins::testers

namespace vexa::builtins {

// Adds the testers above to the engine by name. It stands in this file because they have internal
// linkage and can't be named from another one, so a new tester has to be added here.
void register_vexa_testers(Vexa& engine) {
    namespace t = testers;
    engine.register_tester("defined", make_test(t::defined, true));
    engine.register_tester("undefined", make_test(t::undefined, true));
    engine.register_tester("odd", make_test(t::odd, true));
    engine.register_tester("even", make_test(t::even, true));
    engine.register_tester("string", make_test(t::string, true));
    engine.register_tester("number", make_test(t::number, true));
    engine.register_tester("divisibleby", make_test(t::divisibleby, true));
    engine.register_tester("iterable", make_test(t::iterable, true));
    engine.register_tester("object", make_test(t::object, true));
    engine.register_tester("starting_with", make_test(t::starting_with, true));
    engine.register_tester("ending_with", make_test(t::ending_with, true));
    engine.register_tester("containing", make_test(t::containing, true));
    engine.register_tester("matching", make_test(t::matching, true));
}

}  // namespace vexa::builtins
