/*
 * Measures JSON values and builds the errors for exceeded render limits. measure_value walks a
 * value to total its bytes and depth, and check_value_size compares that result with the limits.
 */
#include "vexa/limits.hpp"

#include <string>

namespace vexa {

namespace {

// Each value costs a flat amount, and strings and object keys add their length. A scalar sits at
// depth 0; an array holding the string ab gives depth 1 and two flat amounts plus 2 bytes.
void add_measure(const base::json::Value& value, std::size_t depth, ValueSize& size) {
    size.bytes += value_item_bytes;
    if (value.is_string()) {
        size.bytes += value.as_string().size();
        return;
    }
    if (!value.is_array() && !value.is_object()) return;
    ++depth;
    if (depth > size.depth) size.depth = depth;
    // The excess depth is already recorded, so stopping here bounds the recursion and still lets
    // the check fail. The byte count is partial from then on.
    if (depth > max_value_depth) return;
    if (value.is_array()) {
        for (const auto& item : value.as_array()) add_measure(item, depth, size);
    } else {
        for (const auto& [key, item] : value.as_object()) {
            size.bytes += key.size();
            add_measure(item, depth, size);
        }
    }
}

}  // namespace

ValueSize measure_value(const base::json::Value& value) {
    ValueSize size;
    add_measure(value, 0, size);
    return size;
}

Error value_too_large(const RenderLimits& limits) {
    return Error("Template built a value larger than the limit of " + std::to_string(limits.max_value_bytes) +
                 " bytes");
}

Error value_too_deep() {
    return Error("Template built a value nested deeper than " + std::to_string(max_value_depth) + " levels");
}

Error output_too_large(const RenderLimits& limits) {
    return Error("Rendered output exceeds the limit of " + std::to_string(limits.max_output_bytes) + " bytes");
}

Error budget_exceeded(std::string_view template_name, std::uint64_t steps) {
    return Error("render budget exceeded in '" + std::string(template_name) + "' after " + std::to_string(steps) +
                 " steps");
}

// Depth is tested first, because the byte total of a value that is too deep is incomplete. Exactly
// reaching a limit passes.
Result<void> check_value_size(const ValueSize& size, const RenderLimits& limits) {
    if (size.depth > max_value_depth) return fail(value_too_deep());
    if (size.bytes > limits.max_value_bytes) return fail(value_too_large(limits));
    return {};
}

}  // namespace vexa
