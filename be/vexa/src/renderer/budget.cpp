#include "renderer/budget.hpp"

#include <algorithm>

#include "base/proc/thread_cpu.hpp"

namespace vexa::renderer {

namespace {
// Steps between two readings of the clock (a reading is a system call).
constexpr std::uint64_t clock_interval = 4096;
}  // namespace

Budget::Budget(const RenderLimits& limits)
    : max_steps_(limits.max_steps),
      max_cpu_time_(limits.max_cpu_time),
      next_check_(std::min(clock_interval, limits.max_steps)) {}

bool Budget::check() {
    if (spent_) return false;
    const auto now = base::proc::thread_cpu_time();
    if (cpu_deadline_.count() == 0) cpu_deadline_ = now + max_cpu_time_;
    if (steps_ > max_steps_ || now > cpu_deadline_) {
        spent_ = true;
        next_check_ = 0;
        return false;
    }
    // The step limit itself is always a checkpoint.
    next_check_ = std::min(steps_ + clock_interval, max_steps_ + 1);
    return true;
}

std::uint64_t walk_steps(const base::json::Value& value) {
    if (value.is_string()) return text_steps(value.as_string().size());
    if (value.is_array()) return value.as_array().size();
    if (value.is_object()) return value.as_object().size();
    return 0;
}

}  // namespace vexa::renderer
