#pragma once
// Timers that log "{name} took {µs}μs" at trace level when they end.

#include <string>

#include "base/took/took.hpp"

namespace vantle_markdown {

base::took::Took trace_timer(std::string name);

}  // namespace vantle_markdown
