#pragma once
// How large one render may grow: its output and any one value it builds (texts, arrays,
// objects), and how much work it may do. The defaults lie far above real pages; a host may
// lower or raise them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json/value.hpp"
#include "vexa/errors.hpp"

namespace vexa {

struct RenderLimits {
    std::size_t max_output_bytes = std::size_t{64} << 20;
    std::size_t max_value_bytes = std::size_t{64} << 20;
    // The work of one render, in steps: one per node rendered, loop iteration and call (filter,
    // function, tester, macro), one per 8 bytes of the values it builds, and one per item or
    // 64 bytes of text it scans or copies. A page of a real theme takes thousands to a few
    // hundred thousand; the default is spent in under a second of the cheapest steps.
    std::uint64_t max_steps = 10'000'000;
    // Processor time of the rendering thread (time spent waiting, on a data source say, is not
    // counted), for work that steps measure badly: host functions, filters walking large values.
    std::chrono::milliseconds max_cpu_time{5'000};
};

// Built values may nest this many arrays and objects deep.
inline constexpr std::size_t max_value_depth = 128;

// What a value costs against the limits: the bytes of its texts and keys plus a fixed cost per
// item, and how many arrays and objects deep it nests (a measure stops one level past the limit).
struct ValueSize {
    std::size_t bytes = 0;
    std::size_t depth = 0;
};
ValueSize measure_value(const base::json::Value& value);
// The fixed cost of one item (a scalar, an element, a member).
inline constexpr std::size_t value_item_bytes = sizeof(base::json::Value);

// "Template built a value larger than the limit of {} bytes"
Error value_too_large(const RenderLimits& limits);
// "Template built a value nested deeper than {} levels"
Error value_too_deep();
// "Rendered output exceeds the limit of {} bytes"
Error output_too_large(const RenderLimits& limits);
// "render budget exceeded in '{}' after {} steps", naming the template at work.
Error budget_exceeded(std::string_view template_name, std::uint64_t steps);
// Fails when `size` exceeds the value limits.
Result<void> check_value_size(const ValueSize& size, const RenderLimits& limits);

}  // namespace vexa
