#pragma once
// The work left to one render: steps counted against `RenderLimits::max_steps`, and the
// processor time of the rendering thread, read every few thousand steps, against
// `max_cpu_time` from the first reading on (a reading is a system call, which a small render
// never pays). Once spent it stays spent, so a failure that a caller drops (an undefined
// test subject, say) cannot let the render run on.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "base/json/value.hpp"
#include "vexa/limits.hpp"

namespace vexa::renderer {

class Budget {
public:
    explicit Budget(const RenderLimits& limits);

    // Counts `steps`; false once the budget is spent.
    bool charge(std::uint64_t steps) {
        steps_ += steps;
        return steps_ < next_check_ || check();
    }
    bool spent() const { return spent_; }
    std::uint64_t steps() const { return steps_; }

private:
    bool check();

    std::uint64_t max_steps_;
    std::chrono::nanoseconds max_cpu_time_;
    // Set at the first reading of the clock.
    std::chrono::nanoseconds cpu_deadline_{0};
    std::uint64_t steps_ = 0;
    std::uint64_t next_check_ = 0;
    bool spent_ = false;
};

// Steps for scanning `value` once (a membership test, a comparison): one per element or member,
// one per 64 bytes of text. Reads only the top level, so it costs nothing itself.
std::uint64_t walk_steps(const base::json::Value& value);
// Steps for building a text of `bytes` bytes: one per 64 bytes.
inline std::uint64_t text_steps(std::size_t bytes) { return bytes >> 6; }
// Steps for building arrays and objects of `bytes` bytes as `measure_value` counts them: one
// per 8 bytes, so a few per item, as each item is made on its own.
inline std::uint64_t built_steps(std::size_t bytes) { return bytes >> 3; }

}  // namespace vexa::renderer
