#pragma once
// Bounded concurrent in-memory cache: an entry limit, an optional time to live (counted from the
// insertion) and an optional time to idle (counted from the last read or write). When full, the
// least recently used entry of the key's shard leaves. Safe for any number of threads; values are
// handed out as copies, so they should be cheap to copy (a text, a shared pointer).

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/cache/shards.hpp"

namespace base::cache {

using Clock = std::chrono::steady_clock;

struct Limits {
    explicit Limits(std::size_t max_entries, std::optional<Clock::duration> time_to_live = {},
                    std::optional<Clock::duration> time_to_idle = {})
        : max_entries(max_entries), time_to_live(time_to_live), time_to_idle(time_to_idle) {}

    std::size_t max_entries;
    std::optional<Clock::duration> time_to_live;
    std::optional<Clock::duration> time_to_idle;
};

// The time source; tests pass a settable one.
using Now = std::function<Clock::time_point()>;

template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
class Cache {
public:
    explicit Cache(Limits limits, Now now = [] { return Clock::now(); }) : limits_(limits), now_(std::move(now)) {
        for (std::size_t limit : plan_shards(limits.max_entries)) {
            shards_.push_back(std::make_unique<Shard>(limit));
        }
    }

    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    // The live value of the key, which counts as a use; an expired entry is dropped and absent.
    std::optional<Value> get(const Key& key) {
        Shard& shard = shard_of(key);
        const Clock::time_point now = now_();
        std::lock_guard lock(shard.mutex);
        auto found = shard.index.find(key);
        if (found == shard.index.end()) {
            return std::nullopt;
        }
        auto entry = found->second;
        if (expired(*entry, now)) {
            shard.index.erase(found);
            shard.order.erase(entry);
            return std::nullopt;
        }
        entry->last_used = now;
        shard.order.splice(shard.order.begin(), shard.order, entry);
        return entry->value;
    }

    // Stores the value, replacing an older one of the key; makes room when the shard is full.
    void insert(Key key, Value value) {
        Shard& shard = shard_of(key);
        if (shard.limit == 0) {
            return;
        }
        const Clock::time_point now = now_();
        std::lock_guard lock(shard.mutex);
        if (auto found = shard.index.find(key); found != shard.index.end()) {
            auto entry = found->second;
            entry->value = std::move(value);
            entry->inserted = now;
            entry->last_used = now;
            shard.order.splice(shard.order.begin(), shard.order, entry);
            return;
        }
        while (!shard.order.empty() && (shard.order.size() >= shard.limit || expired(shard.order.back(), now))) {
            shard.index.erase(shard.order.back().key);
            shard.order.pop_back();
        }
        shard.order.push_front(Entry{key, std::move(value), now, now});
        shard.index.emplace(std::move(key), shard.order.begin());
    }

    void remove(const Key& key) {
        Shard& shard = shard_of(key);
        std::lock_guard lock(shard.mutex);
        if (auto found = shard.index.find(key); found != shard.index.end()) {
            shard.order.erase(found->second);
            shard.index.erase(found);
        }
    }

    void clear() {
        for (auto& shard : shards_) {
            std::lock_guard lock(shard->mutex);
            shard->index.clear();
            shard->order.clear();
        }
    }

    // Entries held now, expired ones not yet dropped included.
    std::size_t size() const {
        std::size_t total = 0;
        for (const auto& shard : shards_) {
            std::lock_guard lock(shard->mutex);
            total += shard->order.size();
        }
        return total;
    }

    const Limits& limits() const { return limits_; }

private:
    struct Entry {
        Key key;
        Value value;
        Clock::time_point inserted;
        Clock::time_point last_used;
    };
    using Order = std::list<Entry>;

    struct Shard {
        explicit Shard(std::size_t limit) : limit(limit) {}
        const std::size_t limit;
        mutable std::mutex mutex;
        Order order;  // most recently used first
        std::unordered_map<Key, typename Order::iterator, Hash, Equal> index;
    };

    bool expired(const Entry& entry, Clock::time_point now) const {
        return (limits_.time_to_live && now - entry.inserted >= *limits_.time_to_live) ||
               (limits_.time_to_idle && now - entry.last_used >= *limits_.time_to_idle);
    }

    Shard& shard_of(const Key& key) {
        // The low bits pick the map bucket; mix so the shard does not depend on them alone.
        const std::size_t h = Hash{}(key);
        return *shards_[(h ^ (h >> 17) ^ (h >> 31)) & (shards_.size() - 1)];
    }

    Limits limits_;
    Now now_;
    std::vector<std::unique_ptr<Shard>> shards_;
};

}  // namespace base::cache
