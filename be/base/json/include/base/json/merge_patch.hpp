#pragma once
// JSON Merge Patch (RFC 7396) over objects.

#include "base/json/value.hpp"

namespace base::json {

// Applies `patch` to `target`: a null member removes the key, an object member is merged into
// the target's member of that key by the same rule (a missing or non-object one starts empty),
// any other member replaces the target's.
void merge_patch(Object& target, const Object& patch);

}  // namespace base::json
