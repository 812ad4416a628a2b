/*
 * Applies a JSON merge patch in place: null removes a member, objects merge recursively, and other
 * values, arrays included, replace the old one.
 */
#include "base/json/merge_patch.hpp"

namespace base::json {

void merge_patch(Object& target, const Object& patch) {
    for (const auto& [key, value] : patch) {
        if (value.is_null()) {
            if (auto it = target.find(key); it != target.end()) target.erase(it);
            continue;
        }
        if (!value.is_object()) {
            target.insert_or_assign(key, value);
            continue;
        }
        // Merging into an empty object, rather than copying the patch, keeps its nulls from being
        // stored.
        auto [it, inserted] = target.try_emplace(key, Object{});
        if (!it->second.is_object()) it->second = Object{};
        merge_patch(it->second.as_object(), value.as_object());
    }
}

}  // namespace base::json
