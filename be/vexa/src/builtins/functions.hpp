#pragma once
// The bodies of the built-in global functions.

#include <cstdint>
#include <string_view>

#include "base/json/value.hpp"
#include "vexa/vexa.hpp"

namespace vexa::builtins::functions {

using base::json::Value;

// The most values `range` makes in one call.
inline constexpr std::uint64_t max_range_length = 1'000'000;

Result<Value> range(const Args& args);
Result<Value> now(const Args& args);
Result<Value> throw_error(const Args& args);
Result<Value> random(const Args& args);
Result<Value> env(const Args& args);

// Names holding KEY, SECRET, TOKEN, PASSWORD, PASSPHRASE or CREDENTIAL in any case.
bool is_secret_name(std::string_view name);

}  // namespace vexa::builtins::functions
