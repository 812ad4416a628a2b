#pragma once
// How large one render may grow: its output and any one value it builds (texts, arrays,
// objects). The defaults lie far above real pages; a host may lower or raise them.

#include <cstddef>

#include "base/json/value.hpp"
#include "vexa/errors.hpp"

namespace vexa {

struct RenderLimits {
    std::size_t max_output_bytes = std::size_t{64} << 20;
    std::size_t max_value_bytes = std::size_t{64} << 20;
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
// Fails when `size` exceeds the value limits.
Result<void> check_value_size(const ValueSize& size, const RenderLimits& limits);

}  // namespace vexa
