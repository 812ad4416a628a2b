#pragma once
// Checking helpers of testers, shared with hosts that register their own.

#include <cstddef>
#include <string_view>

#include "base/json/value.hpp"
#include "vexa/errors.hpp"

namespace vexa::builtins::testers {

// Fails with "Tester `{}` was called on an undefined variable" when `value` is null.
Result<void> value_defined(std::string_view tester, const base::json::Value* value);

// Fails when more than `max` arguments were given ("... doesn't take args" when max is 0).
Result<void> number_args_allowed(std::string_view tester, std::size_t max, std::size_t given);

}  // namespace vexa::builtins::testers
