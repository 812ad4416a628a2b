#pragma once
// The body of the built-in `date` filter, for hosts that register their own `date` over it.

#include "base/json/value.hpp"
#include "vexa/vexa.hpp"

namespace vexa::builtins::filters::common {

// An integer timestamp (seconds), an RFC 3339 or plain date-time, or a YYYY-MM-DD date,
// formatted with `format` (strftime style, default "%Y-%m-%d") in the optional IANA `timezone`.
Result<base::json::Value> date(const base::json::Value& value, const Args& args);

}  // namespace vexa::builtins::filters::common
