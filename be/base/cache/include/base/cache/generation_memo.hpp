#pragma once
// Values made for one state of a changing source (its generation): each key's value made once
// and shared by later asks of that state, at most `Kept` of them, the oldest leaving first. A
// newer generation drops every kept value; one made for an older generation is not kept.
// Values are made by the caller without the lock, so a slow one holds up no other.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace base::cache {

template <class Key, class Value, std::size_t Kept>
class GenerationMemo {
public:
    using Shared = std::shared_ptr<const Value>;

    // The value kept for `key` at `generation`, else null.
    Shared find(std::uint64_t generation, const Key& key) const {
        std::lock_guard lock(mutex_);
        return find_locked(generation, key);
    }

    // Keeps `made` for `key` unless the source has moved past `generation`; a value another caller
    // kept meanwhile wins. Returns the value to use.
    Shared keep(std::uint64_t generation, Key key, Shared made) {
        std::lock_guard lock(mutex_);
        if (generation < generation_) return made;
        if (generation > generation_) {
            kept_.clear();
            generation_ = generation;
        }
        if (Shared kept = find_locked(generation, key)) return kept;
        if (kept_.size() == Kept) kept_.erase(kept_.begin());
        kept_.emplace_back(std::move(key), made);
        return made;
    }

    // The values kept for `generation`, oldest first; none when the source is at another one.
    std::vector<std::pair<Key, Shared>> entries(std::uint64_t generation) const {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return {};
        return kept_;
    }

private:
    Shared find_locked(std::uint64_t generation, const Key& key) const {
        if (generation != generation_) return nullptr;
        const auto kept =
            std::find_if(kept_.begin(), kept_.end(), [&](const auto& entry) { return entry.first == key; });
        return kept == kept_.end() ? nullptr : kept->second;
    }

    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;
    std::vector<std::pair<Key, Shared>> kept_;  // oldest first
};

}  // namespace base::cache
