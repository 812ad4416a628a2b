#pragma once
// The built-in function `get_env`, shared with hosts that read the environment for scripts.

#include "base/json/value.hpp"
#include "vexa/vexa.hpp"

namespace vexa::builtins::functions {

// The variable named by "name" as `base::proc::shareable_env` gives it, else "default", else
// "Environment variable `{}` not found".
Result<base::json::Value> env(const Args& args);

}  // namespace vexa::builtins::functions
