#pragma once
// An append-only sequence kept in chunks that double in size: appending never moves or copies
// what is stored, an index finds its chunk with one bit scan, and the large chunks come in huge
// pages (see chunk_memory.hpp), so a store of millions of records faults in few pages. Appending
// writes through a cursor into the chunk being filled; only the first record of a chunk finds its
// place by the scan.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "base/mem/chunk_memory.hpp"

namespace base::mem {

// The first chunk holds 2^first_shift records; an index inside it is found without the scan.
template <class T, std::size_t first_shift = 6>
class ChunkedStore {
public:
    ChunkedStore() = default;
    ChunkedStore(const ChunkedStore&) = delete;
    ChunkedStore& operator=(const ChunkedStore&) = delete;
    ChunkedStore(ChunkedStore&& other) noexcept
        : chunks_(std::exchange(other.chunks_, {})),
          size_(std::exchange(other.size_, 0)),
          released_(std::exchange(other.released_, 0)),
          destroyed_(std::exchange(other.destroyed_, 0)),
          next_(std::exchange(other.next_, nullptr)),
          limit_(std::exchange(other.limit_, nullptr)),
          base_(std::exchange(other.base_, nullptr)) {}
    ChunkedStore& operator=(ChunkedStore&& other) noexcept {
        if (this != &other) {
            free_all();
            chunks_ = std::exchange(other.chunks_, {});
            size_ = std::exchange(other.size_, 0);
            released_ = std::exchange(other.released_, 0);
            destroyed_ = std::exchange(other.destroyed_, 0);
            next_ = std::exchange(other.next_, nullptr);
            limit_ = std::exchange(other.limit_, nullptr);
            base_ = std::exchange(other.base_, nullptr);
        }
        return *this;
    }
    ~ChunkedStore() { free_all(); }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    T& operator[](std::size_t i) noexcept {
        if (i < kFirstCount) [[likely]]
            return chunks_[0][i];
        const Place p = place(i);
        return chunks_[p.chunk][p.offset];
    }
    const T& operator[](std::size_t i) const noexcept {
        if (i < kFirstCount) [[likely]]
            return chunks_[0][i];
        const Place p = place(i);
        return chunks_[p.chunk][p.offset];
    }

    T& back() noexcept { return (*this)[size_ - 1]; }

    template <class... A>
    T& emplace_back(A&&... args) {
        if (next_ == limit_) [[unlikely]]
            open_chunk();
        T* slot = std::construct_at(next_, std::forward<A>(args)...);
        ++next_;
        ++size_;
        return *slot;
    }
    // Appends, moved from where it is, each record `next()` gives until it gives null. The cursor
    // is held by the loop while `next` runs, so that it stays in a register.
    template <class Next>
    void append_each(Next&& next) {
        T* at = next_;
        T* limit = limit_;
        while (T* record = next()) {
            if (at == limit) [[unlikely]] {
                settle_cursor(at);
                open_chunk();
                at = next_;
                limit = limit_;
            }
            std::construct_at(at++, std::move(*record));
        }
        settle_cursor(at);
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    void pop_back() noexcept {
        std::destroy_at(&back());
        --size_;
        if (next_ > base_) {
            --next_;
        } else {
            forget_cursor();  // the record left the chunk before; the next append finds its place
        }
    }

    // Destroys the records of the chunks that lie wholly below index `i` and gives their memory
    // back; those indices are not used again until clear().
    void release_below(std::size_t i) noexcept {
        while (released_ < kMaxChunks && chunks_[released_] != nullptr && first_index(released_ + 1) <= i) {
            destroy_below(first_index(released_ + 1));
            free_chunk(chunks_[released_], chunk_bytes(released_), alignof(T));
            if (chunks_[released_] == base_) forget_cursor();
            chunks_[released_] = nullptr;
            ++released_;
        }
    }

    // Destroys the records below index `i` (or the size) not destroyed yet and keeps their
    // memory: a reader done with them ends them while they are at hand, not in one late pass over
    // them all. Those indices are not used again until clear().
    void destroy_below(std::size_t i) noexcept {
        i = std::min(i, size_);
        while (destroyed_ < i) {
            const Place p = place(destroyed_);
            const std::size_t end = std::min(i, first_index(p.chunk + 1));
            T* chunk = chunks_[p.chunk];
            std::destroy(chunk + p.offset, chunk + (end - first_index(p.chunk)));
            destroyed_ = end;
        }
    }

    // Destroys every record; the chunks are kept for the records appended next.
    void clear() noexcept {
        destroy_below(size_);
        size_ = 0;
        released_ = 0;
        destroyed_ = 0;
        forget_cursor();
    }

private:
    static constexpr std::size_t kFirstShift = first_shift;
    static constexpr std::size_t kFirstCount = std::size_t{1} << first_shift;
    static constexpr std::size_t kMaxChunks = 40;

    struct Place {
        std::size_t chunk;
        std::size_t offset;
    };
    // Chunk c holds 2^(first_shift + c) records, from index 2^first_shift * (2^c - 1) on.
    static std::size_t first_index(std::size_t c) noexcept { return ((std::size_t{1} << c) - 1) << kFirstShift; }
    static Place place(std::size_t i) noexcept {
        const std::size_t c = static_cast<std::size_t>(std::bit_width((i >> kFirstShift) + 1)) - 1;
        return {c, i - first_index(c)};
    }
    static std::size_t chunk_bytes(std::size_t c) noexcept { return sizeof(T) << (kFirstShift + c); }

    // Points the cursor at the place of record `size_`, in a chunk made for it if there is none.
    void open_chunk() {
        const Place p = place(size_);
        if (chunks_[p.chunk] == nullptr)
            chunks_[p.chunk] = static_cast<T*>(allocate_chunk(chunk_bytes(p.chunk), alignof(T)));
        base_ = chunks_[p.chunk];
        next_ = base_ + p.offset;
        limit_ = base_ + (kFirstCount << p.chunk);
    }
    void forget_cursor() noexcept { next_ = limit_ = base_ = nullptr; }
    // Counts the records a held cursor, now at `at`, appended since `next_`.
    void settle_cursor(T* at) noexcept {
        size_ += static_cast<std::size_t>(at - next_);
        next_ = at;
    }

    void free_all() noexcept {
        clear();
        for (std::size_t c = 0; c < kMaxChunks; ++c) {
            if (chunks_[c] != nullptr) free_chunk(chunks_[c], chunk_bytes(c), alignof(T));
            chunks_[c] = nullptr;
        }
    }

    std::array<T*, kMaxChunks> chunks_{};
    std::size_t size_ = 0;
    std::size_t released_ = 0;   // chunks below this one are given back
    std::size_t destroyed_ = 0;  // records below this index are destroyed
    // The place of the next record, the end and the start of its chunk; all null when the next
    // append must find its place.
    T* next_ = nullptr;
    T* limit_ = nullptr;
    T* base_ = nullptr;
};

}  // namespace base::mem
