#pragma once
// The bodies of the built-in global functions.

#include <cstdint>

#include "base/json/value.hpp"
#include "vexa/builtins/env.hpp"
#include "vexa/vexa.hpp"

namespace vexa::builtins::functions {

using base::json::Value;

// The most values `range` makes in one call.
inline constexpr std::uint64_t max_range_length = 1'000'000;

Result<Value> range(const Args& args);
Result<Value> now(const Args& args);
Result<Value> throw_error(const Args& args);
Result<Value> random(const Args& args);

}  // namespace vexa::builtins::functions
