#pragma once
// A hash map split into a fixed number of shards held by shared pointers, the table of shards
// itself held by one. A copy shares the table, and so every shard, with its source; a write
// clones the table and the shard it lands in unless this map alone holds them, so copying a map
// costs one count and a writer that changes a few keys of a large map pays for a few shards, not
// the whole map. Writes to keys of different shards touch nothing in common, so one writer may
// hand the shards of a map it alone holds to several threads (`shard_index` tells a key's shard)
// once the map is its own: made afresh, cleared, or written once since it was copied.

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>

namespace vantle_publish_core::memory_index::sharded_map {

template <class Key, class Value, std::size_t ShardCount = 64>
class ShardedMap {
    static_assert(std::has_single_bit(ShardCount) && ShardCount > 1);

    // A key with its hash, so the shard and the shard's own table use one hashing.
    struct Hashed {
        const Key& key;
        std::size_t hash;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(const Key& key) const { return std::hash<Key>{}(key); }
        std::size_t operator()(const Hashed& hashed) const { return hashed.hash; }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(const Key& a, const Key& b) const { return a == b; }
        bool operator()(const Hashed& a, const Key& b) const { return a.key == b; }
        bool operator()(const Key& a, const Hashed& b) const { return a == b.key; }
    };
    using Map = std::unordered_map<Key, Value, Hash, Equal>;
    using Shards = std::array<std::shared_ptr<Map>, ShardCount>;

public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = typename Map::value_type;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = typename Map::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;
        reference operator*() const { return *it_; }
        pointer operator->() const { return &*it_; }
        const_iterator& operator++() {
            if (++it_ == (*shards_)[shard_]->end()) settle(shard_ + 1);
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.shard_ == b.shard_ && (a.shard_ == ShardCount || a.it_ == b.it_);
        }

    private:
        friend class ShardedMap;
        const_iterator(const Shards* shards, std::size_t from) : shards_(shards) {
            if (shards_) settle(from);
        }
        // Moves to the first entry of the first non-empty shard at or after `from`.
        void settle(std::size_t from) {
            for (shard_ = from; shard_ < ShardCount; ++shard_) {
                const auto& map = (*shards_)[shard_];
                if (map && !map->empty()) {
                    it_ = map->begin();
                    return;
                }
            }
        }

        const Shards* shards_ = nullptr;
        std::size_t shard_ = ShardCount;
        typename Map::const_iterator it_{};
    };
    using iterator = const_iterator;

    static constexpr std::size_t shard_count = ShardCount;
    static std::size_t shard_index(const Key& key) { return shard_of(key); }

    const Value* find(const Key& key) const { return find(hashed(key)); }
    bool contains(const Key& key) const { return find(key) != nullptr; }

    // The value of the key, default-constructed when absent.
    Value& edit(const Key& key) {
        Map& map = writable(shard_of(key));
        return map.try_emplace(key).first->second;
    }
    // The value of a present key, for changing; null (and nothing cloned) when absent.
    Value* edit_existing(const Key& key) {
        const Hashed h = hashed(key);
        if (!find(h)) return nullptr;
        return &writable(shard_of(h.hash)).find(h)->second;
    }
    void insert_or_assign(const Key& key, Value value) {
        writable(shard_of(key)).insert_or_assign(key, std::move(value));
    }
    void insert_or_assign(Key&& key, Value value) {
        Map& map = writable(shard_of(key));
        map.insert_or_assign(std::move(key), std::move(value));
    }
    bool erase(const Key& key) {
        const Hashed h = hashed(key);
        if (!find(h)) return false;
        Map& map = writable(shard_of(h.hash));
        map.erase(map.find(h));
        return true;
    }
    // Erases the entries the predicate holds for; only shards holding one are cloned.
    template <class Pred>
    void erase_if(Pred pred) {
        if (!shards_) return;
        for (std::size_t i = 0; i < ShardCount; ++i) {
            const auto& map = (*shards_)[i];
            if (!map) continue;
            bool hit = false;
            for (const auto& entry : *map) {
                if (pred(entry)) {
                    hit = true;
                    break;
                }
            }
            if (hit) std::erase_if(writable(i), pred);
        }
    }
    void clear() { shards_ = std::make_shared<Shards>(); }

    std::size_t size() const {
        std::size_t n = 0;
        if (shards_) {
            for (const auto& map : *shards_) n += map ? map->size() : 0;
        }
        return n;
    }
    bool empty() const { return begin() == end(); }
    const_iterator begin() const { return const_iterator(shards_.get(), 0); }
    const_iterator end() const { return const_iterator(shards_.get(), ShardCount); }

    friend bool operator==(const ShardedMap& a, const ShardedMap& b) {
        if (a.size() != b.size()) return false;
        for (const auto& [key, value] : a) {
            const Value* other = b.find(key);
            if (!other || !(*other == value)) return false;
        }
        return true;
    }

private:
    static Hashed hashed(const Key& key) { return {key, Hash{}(key)}; }
    static std::size_t shard_of(std::size_t hash) {
        // Fibonacci hashing: the top bits of the product pick the shard whatever the hash's spread.
        constexpr int shift = 64 - std::countr_zero(ShardCount);
        return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> shift);
    }
    static std::size_t shard_of(const Key& key) { return shard_of(Hash{}(key)); }
    const Value* find(const Hashed& h) const {
        if (!shards_) return nullptr;
        const auto& map = (*shards_)[shard_of(h.hash)];
        if (!map) return nullptr;
        auto it = map->find(h);
        return it == map->end() ? nullptr : &it->second;
    }
    // The table of shards, cloned unless this map alone holds it.
    Shards& own_shards() {
        if (!shards_) {
            shards_ = std::make_shared<Shards>();
        } else if (shards_.use_count() != 1) {
            shards_ = std::make_shared<Shards>(*shards_);
        } else {
            // The last other holder's reads happen before this map's writes.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *shards_;
    }
    Map& writable(std::size_t i) {
        auto& map = own_shards()[i];
        if (!map) {
            map = std::make_shared<Map>();
        } else if (map.use_count() != 1) {
            map = std::make_shared<Map>(*map);
        } else {
            // The last other holder's reads happen before this map's writes.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *map;
    }

    // Null only in a map moved from.
    std::shared_ptr<Shards> shards_ = std::make_shared<Shards>();
};

}  // namespace vantle_publish_core::memory_index::sharded_map
