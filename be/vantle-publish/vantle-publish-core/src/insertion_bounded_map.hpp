#pragma once
// A map by key text behind one mutex that keeps at most a fixed number of entries, dropping the
// one inserted longest ago. The lock is held for one look-up or one insert only.

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/hash/string_map.hpp"

namespace vantle_publish_core {

template <class V>
class InsertionBoundedMap {
public:
    explicit InsertionBoundedMap(std::size_t max_entries) : max_entries_(max_entries == 0 ? 1 : max_entries) {}

    std::optional<V> find(std::string_view key) const {
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(key);
        if (it == entries_.end()) return std::nullopt;
        return it->second.value;
    }

    // Replaces an entry of the same key, which then counts as the newest.
    void insert(std::string_view key, V value) {
        std::lock_guard lock(mutex_);
        if (const auto it = entries_.find(key); it != entries_.end()) {
            it->second.value = std::move(value);
            order_.splice(order_.end(), order_, it->second.age);
            return;
        }
        if (entries_.size() >= max_entries_) {
            entries_.erase(order_.front());
            order_.pop_front();
        }
        order_.emplace_back(key);
        entries_.emplace(order_.back(), Entry{std::move(value), std::prev(order_.end())});
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

private:
    struct Entry {
        V value;
        std::list<std::string>::iterator age;
    };
    mutable std::mutex mutex_;
    std::size_t max_entries_;
    std::list<std::string> order_;  // oldest first
    base::hash::StringMap<Entry> entries_;
};

}  // namespace vantle_publish_core
