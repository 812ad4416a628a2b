/*
 * Turns loosely typed template arguments into typed optionals and builds the error texts for wrong
 * input. Each opt_ reader follows the same path: look the name up in Args, return an empty
 * optional when it is absent, fail through arg_type_error when the kind is wrong, and otherwise
 * convert. Callers therefore test the Result first and the optional second, and pick their own
 * default with value_or.
 */
#include "builtins/arg_reading.hpp"

namespace vexa::builtins {

Error input_error(std::string_view filter, const Value& value, std::string_view expected) {
    return Error("Filter `" + std::string(filter) + "` was called on an incorrect value: got `" + value.dump() +
                 "` but expected a " + std::string(expected));
}

Error arg_type_error(std::string_view filter, std::string_view arg, const Value& value, std::string_view expected) {
    return Error("Filter `" + std::string(filter) + "` received an incorrect type for arg `" + std::string(arg) +
                 "`: got `" + value.dump() + "` but expected a " + std::string(expected));
}

// The returned view points into the string held by args, so it must not outlive that argument. An
// explicit null counts as present and fails as a wrong type.
Result<std::optional<std::string_view>> opt_string(const Args& args, std::string_view filter, std::string_view arg) {
    const Value* v = args.get(arg);
    if (v == nullptr) return std::optional<std::string_view>();
    if (!v->is_string()) return fail(arg_type_error(filter, arg, *v, "String"));
    return std::optional<std::string_view>(v->as_string());
}

Result<std::optional<bool>> opt_bool(const Args& args, std::string_view filter, std::string_view arg) {
    const Value* v = args.get(arg);
    if (v == nullptr) return std::optional<bool>();
    if (!v->is_bool()) return fail(arg_type_error(filter, arg, *v, "bool"));
    return std::optional<bool>(v->as_bool());
}

// A negative integer such as -1 is refused here, so callers can use the result as an index after a
// bounds check.
Result<std::optional<std::uint64_t>> opt_usize(const Args& args, std::string_view filter, std::string_view arg) {
    const Value* v = args.get(arg);
    if (v == nullptr) return std::optional<std::uint64_t>();
    if (!v->is_u64()) return fail(arg_type_error(filter, arg, *v, "usize"));
    return std::optional<std::uint64_t>(v->as_u64());
}

Result<std::optional<std::int64_t>> opt_i64(const Args& args, std::string_view filter, std::string_view arg) {
    const Value* v = args.get(arg);
    if (v == nullptr) return std::optional<std::int64_t>();
    if (!v->is_i64()) return fail(arg_type_error(filter, arg, *v, "i64"));
    return std::optional<std::int64_t>(v->as_i64());
}

// Integers pass too: an argument of 3 comes back as 3.0.
Result<std::optional<double>> opt_f64(const Args& args, std::string_view filter, std::string_view arg) {
    const Value* v = args.get(arg);
    if (v == nullptr) return std::optional<double>();
    if (!v->is_number()) return fail(arg_type_error(filter, arg, *v, "f64"));
    return std::optional<double>(v->as_f64());
}

}  // namespace vexa::builtins
