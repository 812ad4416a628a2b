#pragma once
// A hash map split into a fixed number of shards held by shared pointers, the table of shards
// itself held by one. A copy shares the table, and so every shard, with its source; a write
// clones the table and the shard it lands in unless this map alone holds them, so copying a map
// costs one count and a writer that changes a few keys of a large map pays for a few shards, not
// the whole map. Writes to keys of different shards touch nothing in common, so one writer may
// hand the shards of a map it alone holds to several threads (`shard_index` tells a key's shard)
// once the map is its own: made afresh, cleared, or written once since it was copied.
//
// With `LeafCount` above one, each shard is itself a table of that many leaves held by shared
// pointers, and a write clones the shard's table and the one leaf it lands in: a map whose values
// are replaced one at a time pays for a leaf of a few entries rather than for a shard. A walk
// runs shard by shard, leaf by leaf.

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace vantle_publish_core::memory_index::sharded_map {

template <class Key, class Value, std::size_t ShardCount = 64, std::size_t LeafCount = 1>
class ShardedMap {
    static_assert(std::has_single_bit(ShardCount) && ShardCount > 1);
    static_assert(std::has_single_bit(LeafCount) && ShardCount * LeafCount <= (std::size_t{1} << 32));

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
    using Leaves = std::array<std::shared_ptr<Map>, LeafCount>;
    // A shard: its one table, or its table of leaves.
    using Slot = std::conditional_t<LeafCount == 1, std::shared_ptr<Map>, std::shared_ptr<Leaves>>;
    using Shards = std::array<Slot, ShardCount>;
    static constexpr std::size_t kLeaves = ShardCount * LeafCount;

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
            if (++it_ == owner_->leaf_at(leaf_)->end()) settle(leaf_ + 1);
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.leaf_ == b.leaf_ && (a.leaf_ == kLeaves || a.it_ == b.it_);
        }

    private:
        friend class ShardedMap;
        const_iterator(const ShardedMap* owner, std::size_t from) : owner_(owner) { settle(from); }
        // Moves to the first entry of the first non-empty leaf at or after `from`.
        void settle(std::size_t from) {
            for (leaf_ = from; leaf_ < kLeaves; ++leaf_) {
                const Map* map = owner_->leaf_at(leaf_);
                if (map && !map->empty()) {
                    it_ = map->begin();
                    return;
                }
            }
        }

        const ShardedMap* owner_ = nullptr;
        std::size_t leaf_ = kLeaves;
        typename Map::const_iterator it_{};
    };
    using iterator = const_iterator;

    static constexpr std::size_t shard_count = ShardCount;
    static std::size_t shard_index(const Key& key) { return leaf_of(Hash{}(key)) / LeafCount; }

    const Value* find(const Key& key) const { return find(hashed(key)); }
    bool contains(const Key& key) const { return find(key) != nullptr; }

    // The value of the key, default-constructed when absent.
    Value& edit(const Key& key) {
        Map& map = writable(leaf_of(Hash{}(key)));
        return map.try_emplace(key).first->second;
    }
    // The value of a present key, for changing; null (and nothing cloned) when absent.
    Value* edit_existing(const Key& key) {
        const Hashed h = hashed(key);
        if (!find(h)) return nullptr;
        return &writable(leaf_of(h.hash)).find(h)->second;
    }
    void insert_or_assign(const Key& key, Value value) {
        writable(leaf_of(Hash{}(key))).insert_or_assign(key, std::move(value));
    }
    void insert_or_assign(Key&& key, Value value) {
        Map& map = writable(leaf_of(Hash{}(key)));
        map.insert_or_assign(std::move(key), std::move(value));
    }
    bool erase(const Key& key) {
        const Hashed h = hashed(key);
        if (!find(h)) return false;
        Map& map = writable(leaf_of(h.hash));
        map.erase(map.find(h));
        return true;
    }
    // Erases the entries the predicate holds for; only leaves holding one are cloned.
    template <class Pred>
    void erase_if(Pred pred) {
        for (std::size_t i = 0; i < kLeaves; ++i) {
            const Map* map = leaf_at(i);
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
        for (std::size_t i = 0; i < kLeaves; ++i) {
            const Map* map = leaf_at(i);
            n += map ? map->size() : 0;
        }
        return n;
    }
    bool empty() const { return begin() == end(); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, kLeaves); }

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
    // The key's leaf, counted over all shards; its shard is the leaf's number over LeafCount.
    static std::size_t leaf_of(std::size_t hash) {
        // Fibonacci hashing: the top bits of the product pick the leaf whatever the hash's spread.
        constexpr int shift = 64 - std::countr_zero(kLeaves);
        return static_cast<std::size_t>((static_cast<std::uint64_t>(hash) * 0x9E3779B97F4A7C15ull) >> shift);
    }
    const Map* leaf_at(std::size_t i) const {
        if (!shards_) return nullptr;
        if constexpr (LeafCount == 1) {
            return (*shards_)[i].get();
        } else {
            const auto& leaves = (*shards_)[i / LeafCount];
            return leaves ? (*leaves)[i % LeafCount].get() : nullptr;
        }
    }
    const Value* find(const Hashed& h) const {
        const Map* map = leaf_at(leaf_of(h.hash));
        if (!map) return nullptr;
        auto it = map->find(h);
        return it == map->end() ? nullptr : &it->second;
    }
    // What `held` points to, made or cloned unless `held` alone holds it.
    template <class T>
    static T& own(std::shared_ptr<T>& held) {
        if (!held) {
            held = std::make_shared<T>();
        } else if (held.use_count() != 1) {
            held = std::make_shared<T>(*held);
        } else {
            // The last other holder's reads happen before this map's writes.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *held;
    }
    Map& writable(std::size_t leaf) {
        Shards& shards = own(shards_);
        if constexpr (LeafCount == 1) {
            return own(shards[leaf]);
        } else {
            return own(own(shards[leaf / LeafCount])[leaf % LeafCount]);
        }
    }

    // Null only in a map moved from.
    std::shared_ptr<Shards> shards_ = std::make_shared<Shards>();
};

}  // namespace vantle_publish_core::memory_index::sharded_map
