#pragma once
// Argument reading and the message forms shared by the built-in filters and functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/value.hpp"
#include "vexa/vexa.hpp"

namespace vexa::builtins {

using base::json::Value;

// "Filter `{}` was called on an incorrect value: got `{}` but expected a {}"
Error input_error(std::string_view filter, const Value& value, std::string_view expected);
// "Filter `{}` received an incorrect type for arg `{}`: got `{}` but expected a {}"
Error arg_type_error(std::string_view filter, std::string_view arg, const Value& value, std::string_view expected);

// Optional arguments of one kind; a present value of another kind is an argument error.
Result<std::optional<std::string_view>> opt_string(const Args& args, std::string_view filter, std::string_view arg);
Result<std::optional<bool>> opt_bool(const Args& args, std::string_view filter, std::string_view arg);
// A JSON integer held as unsigned 64 bits.
Result<std::optional<std::uint64_t>> opt_usize(const Args& args, std::string_view filter, std::string_view arg);
Result<std::optional<std::int64_t>> opt_i64(const Args& args, std::string_view filter, std::string_view arg);
// Any number, as a double.
Result<std::optional<double>> opt_f64(const Args& args, std::string_view filter, std::string_view arg);

}  // namespace vexa::builtins
