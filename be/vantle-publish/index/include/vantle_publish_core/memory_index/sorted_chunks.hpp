/*
 * Every write picks a chunk by its first key, makes that chunk private to this map and only then
 * edits it, so maps that shared the old chunk see no change. Between calls no chunk is empty: the
 * chunk search reads front keys, and iterators expect an entry in each chunk. Inserts halve a
 * chunk that grows past MaxChunk and erases drop one that runs empty, but neighbours are not
 * merged. Iterators hold the address of the map's own chunk list, so they must not outlive the map
 * or be kept across inserts and erases.
 */
#pragma once
// An ordered map kept as a sequence of sorted chunks held by shared pointers. A copy shares every
// chunk with its source; a write clones the one chunk it lands in unless this map alone holds it.
// Look-ups are two binary searches; walks run in key order.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace vantle_publish_core::memory_index::sorted_chunks {

template <class Key, class Value, std::size_t MaxChunk = 128>
class SortedChunkMap {
    // from_sorted divides by MaxChunk / 2, which would be zero for a limit of 1.
    static_assert(MaxChunk >= 2);
    using Entry = std::pair<Key, Value>;
    using Chunk = std::vector<Entry>;
    using Chunks = std::vector<std::shared_ptr<Chunk>>;

public:
    using key_type = Key;
    using mapped_type = Value;
    using value_type = Entry;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = const Entry*;
        using reference = const Entry&;

        const_iterator() = default;
        reference operator*() const { return (*(*chunks_)[chunk_])[entry_]; }
        pointer operator->() const { return &**this; }
        const_iterator& operator++() {
            // Leaving a chunk goes to entry 0 of the next, so the step past the last entry lands
            // exactly on end(): with chunks of 64 and 3 entries, (1, 2) becomes (2, 0).
            if (++entry_ == (*chunks_)[chunk_]->size()) {
                ++chunk_;
                entry_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        // Compares positions only, so both iterators must come from the same map.
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.chunk_ == b.chunk_ && a.entry_ == b.entry_;
        }

    private:
        friend class SortedChunkMap;
        const_iterator(const Chunks* chunks, std::size_t chunk) : chunks_(chunks), chunk_(chunk) {}

        const Chunks* chunks_ = nullptr;
        std::size_t chunk_ = 0;
        std::size_t entry_ = 0;
    };
    using iterator = const_iterator;

    SortedChunkMap() = default;
    SortedChunkMap(const SortedChunkMap&) = default;
    SortedChunkMap& operator=(const SortedChunkMap&) = default;
    // The count is reset by hand because a defaulted move would copy it, leaving the source with a
    // size but no chunks.
    SortedChunkMap(SortedChunkMap&& other) noexcept
        : chunks_(std::move(other.chunks_)), size_(std::exchange(other.size_, 0)) {}
    SortedChunkMap& operator=(SortedChunkMap&& other) noexcept {
        chunks_ = std::move(other.chunks_);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    // The map of `count` entries given in ascending key order, no key twice, by `entry(i)`: what
    // inserting them one by one holds, made in one pass, its chunks as full as a split leaves them.
    template <class EntryAt>
    static SortedChunkMap from_sorted(std::size_t count, const EntryAt& entry) {
        // Half-full chunks leave room for later inserts. With the default limit of 128 this is 64,
        // so 130 entries make chunks of 64, 64 and 2.
        constexpr std::size_t per_chunk = MaxChunk / 2;
        SortedChunkMap map;
        map.chunks_.reserve((count + per_chunk - 1) / per_chunk);
        for (std::size_t at = 0; at < count; at += per_chunk) {
            auto chunk = std::make_shared<Chunk>();
            chunk->reserve(std::min(per_chunk, count - at));
            // The order of the keys is not checked here; unsorted or repeated ones would break the
            // binary searches later.
            for (std::size_t i = at; i < std::min(count, at + per_chunk); ++i) chunk->push_back(entry(i));
            map.chunks_.push_back(std::move(chunk));
        }
        map.size_ = count;
        return map;
    }

    const Value* find(const Key& key) const {
        // chunk_for starts its search at the second chunk, so it must not be called without a
        // first one. The pointer returned below leads into a chunk and may dangle after a write to
        // this map.
        if (chunks_.empty()) return nullptr;
        const Chunk& chunk = *chunks_[chunk_for(key)];
        auto it = lower_bound(chunk, key);
        return it != chunk.end() && it->first == key ? &it->second : nullptr;
    }
    bool contains(const Key& key) const { return find(key) != nullptr; }

    // True when the key was new.
    bool insert_or_assign(const Key& key, Value value) {
        // A lone empty chunk is fine for chunk_for, which does not read the first chunk's front
        // key.
        if (chunks_.empty()) chunks_.push_back(std::make_shared<Chunk>());
        const std::size_t c = chunk_for(key);
        // The chunk is made private before the search, so that the iterator points into the copy
        // being edited and not into the shared original.
        Chunk& chunk = writable(c);
        auto it = lower_bound(chunk, key);
        if (it != chunk.end() && it->first == key) {
            it->second = std::move(value);
            return false;
        }
        chunk.emplace(it, key, std::move(value));
        ++size_;
        if (chunk.size() > MaxChunk) split(c);
        return true;
    }
    bool erase(const Key& key) {
        // Checked first so that erasing an absent key does not clone a shared chunk.
        if (!contains(key)) return false;
        const std::size_t c = chunk_for(key);
        Chunk& chunk = writable(c);
        chunk.erase(lower_bound(chunk, key));
        --size_;
        // An empty chunk left in place would have no front key for chunk_for to read.
        if (chunk.empty()) chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
        return true;
    }
    void clear() {
        chunks_.clear();
        size_ = 0;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const_iterator begin() const { return const_iterator(&chunks_, 0); }
    const_iterator end() const { return const_iterator(&chunks_, chunks_.size()); }

    // Compares entries, not chunk boundaries, so maps split differently can be equal. The size
    // test comes first because std::equal is given no end for the second range.
    friend bool operator==(const SortedChunkMap& a, const SortedChunkMap& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    static typename Chunk::const_iterator lower_bound(const Chunk& chunk, const Key& key) {
        return std::lower_bound(chunk.begin(), chunk.end(), key,
                                [](const Entry& entry, const Key& k) { return entry.first < k; });
    }
    static typename Chunk::iterator lower_bound(Chunk& chunk, const Key& key) {
        return std::lower_bound(chunk.begin(), chunk.end(), key,
                                [](const Entry& entry, const Key& k) { return entry.first < k; });
    }
    // The last chunk whose first key is not above the key, or the first chunk.
    std::size_t chunk_for(const Key& key) const {
        // Skipping the first chunk sends keys below everything to chunk 0. With front keys 10, 20
        // and 30, key 25 stops at index 2 and gives 1, while key 5 stops at index 1 and gives 0.
        auto it = std::upper_bound(chunks_.begin() + 1, chunks_.end(), key,
                                   [](const Key& k, const std::shared_ptr<Chunk>& c) { return k < c->front().first; });
        return static_cast<std::size_t>(it - chunks_.begin()) - 1;
    }
    Chunk& writable(std::size_t c) {
        auto& chunk = chunks_[c];
        // A count of one means that this map is the sole holder, which stays true only while no
        // other thread copies the map during the write.
        if (chunk.use_count() != 1) {
            chunk = std::make_shared<Chunk>(*chunk);
        } else {
            // The last other holder's reads happen before this map's writes.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return *chunk;
    }
    // Moves entries out of the chunk, so the caller must have made it private first, as
    // insert_or_assign does. A chunk of 129 keeps 64 entries and passes 65 to the new one placed
    // right after it, which preserves the key order.
    void split(std::size_t c) {
        Chunk& full = *chunks_[c];
        const auto middle = full.begin() + static_cast<std::ptrdiff_t>(full.size() / 2);
        auto upper = std::make_shared<Chunk>(std::make_move_iterator(middle), std::make_move_iterator(full.end()));
        full.erase(middle, full.end());
        chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(upper));
    }

    Chunks chunks_;
    std::size_t size_ = 0;
};

}  // namespace vantle_publish_core::memory_index::sorted_chunks
