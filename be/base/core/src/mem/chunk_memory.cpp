#include "base/mem/chunk_memory.hpp"

#include <sys/mman.h>

#include <array>
#include <bit>
#include <cstdint>
#include <new>
#include <optional>

namespace base::mem {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

std::size_t mapped_size(std::size_t bytes) noexcept { return (bytes + huge_page_size - 1) & ~(huge_page_size - 1); }

// Whole huge pages, the last one too; mapped with a huge page of slack, so the start can move up
// to the next 2 MiB boundary.
void* map_huge(std::size_t bytes) {
    const std::size_t size = mapped_size(bytes);
    const std::size_t mapped = size + huge_page_size;
    void* raw = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto low = reinterpret_cast<std::uintptr_t>(raw);
    const auto start = (low + huge_page_size - 1) & ~(huge_page_size - 1);
    if (start > low) ::munmap(raw, start - low);
    const std::size_t tail = mapped - (start - low) - size;
    if (tail > 0) ::munmap(reinterpret_cast<void*>(start + size), tail);
    auto* chunk = reinterpret_cast<void*>(start);
    (void)::madvise(chunk, size, MADV_HUGEPAGE);
    return chunk;
}

void* allocate_fresh(std::size_t bytes, std::size_t align) {
    if (bytes >= mapped_chunk_threshold) return map_huge(bytes);
    if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) return ::operator new(bytes);
    return ::operator new(bytes, std::align_val_t(align));
}

void free_fresh(void* chunk, std::size_t bytes, std::size_t align) noexcept {
    if (bytes >= mapped_chunk_threshold) {
        ::munmap(chunk, mapped_size(bytes));
    } else if (align <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
        ::operator delete(chunk, bytes);
    } else {
        ::operator delete(chunk, bytes, std::align_val_t(align));
    }
}

// Chunks of 16 KiB to 4 MiB freed by a thread, kept for the same thread's next parse or render:
// each size class is a power of two of bytes, and every cached chunk is allocated at the class
// size and an alignment of 64, so any request of its class can take it. Whatever the heap policy
// of the process, a thread that handles one document after another then writes into memory it
// has already touched instead of faulting fresh pages in for each document. At most 16 MiB and
// sixteen chunks of a class are kept per thread; the rest goes back as before, and a thread's chunks
// go back when it ends. Trivially destructible, so that stores freed during the thread's (or the
// process's) exit still find it, closed by then.
class ChunkCache {
public:
    static constexpr std::size_t kMinShift = 14;
    static constexpr std::size_t kMaxShift = 22;
    static constexpr std::size_t kAlign = 64;

    // The class of a request, or none for sizes and alignments the cache leaves alone.
    static std::optional<std::size_t> class_of(std::size_t bytes, std::size_t align) noexcept {
        if (align > kAlign || bytes < (std::size_t{1} << kMinShift) || bytes > (std::size_t{1} << kMaxShift))
            return std::nullopt;
        return static_cast<std::size_t>(std::bit_width(bytes - 1)) - kMinShift;
    }
    static std::size_t class_bytes(std::size_t c) noexcept { return std::size_t{1} << (kMinShift + c); }

    void* take(std::size_t c) noexcept {
        if (counts_[c] == 0) return nullptr;
        bytes_ -= class_bytes(c);
        return slots_[c][--counts_[c]];
    }
    // False when the chunk does not fit or the thread is ending: the caller gives it back itself.
    bool keep(void* chunk, std::size_t c) noexcept {
        if (closed_ || counts_[c] == kPerClass || bytes_ + class_bytes(c) > kBudget) return false;
        slots_[c][counts_[c]++] = chunk;
        bytes_ += class_bytes(c);
        return true;
    }
    // Gives every kept chunk back.
    void release() noexcept {
        for (std::size_t c = 0; c < kClasses; ++c) {
            while (counts_[c] > 0) free_fresh(slots_[c][--counts_[c]], class_bytes(c), kAlign);
        }
        bytes_ = 0;
    }
    // Gives every kept chunk back and keeps no more.
    void close() noexcept {
        closed_ = true;
        release();
    }

private:
    static constexpr std::size_t kClasses = kMaxShift - kMinShift + 1;
    static constexpr std::size_t kPerClass = 16;
    static constexpr std::size_t kBudget = 16 * kMiB;

    std::array<std::array<void*, kPerClass>, kClasses> slots_{};
    std::array<std::size_t, kClasses> counts_{};
    std::size_t bytes_ = 0;
    bool closed_ = false;
};

thread_local constinit ChunkCache thread_chunks{};

// Made by the thread's first kept chunk; closes the cache as the thread ends.
struct ChunkCacheCloser {
    ChunkCacheCloser() = default;
    ChunkCacheCloser(const ChunkCacheCloser&) = delete;
    ChunkCacheCloser& operator=(const ChunkCacheCloser&) = delete;
    ~ChunkCacheCloser() { thread_chunks.close(); }
};

bool keep_for_thread(void* chunk, std::size_t c) noexcept {
    thread_local ChunkCacheCloser closer;
    return thread_chunks.keep(chunk, c);
}

}  // namespace

void advise_huge_pages(void* data, std::size_t bytes) noexcept {
    const auto low = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t start = (low + huge_page_size - 1) & ~(huge_page_size - 1);
    const std::uintptr_t end = (low + bytes) & ~(huge_page_size - 1);
    if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

void release_kept_chunks() noexcept { thread_chunks.release(); }

void* allocate_chunk(std::size_t bytes, std::size_t align) {
    const std::optional<std::size_t> c = ChunkCache::class_of(bytes, align);
    if (!c) return allocate_fresh(bytes, align);
    if (void* kept = thread_chunks.take(*c)) return kept;
    return allocate_fresh(ChunkCache::class_bytes(*c), ChunkCache::kAlign);
}

void free_chunk(void* chunk, std::size_t bytes, std::size_t align) noexcept {
    if (chunk == nullptr) return;
    const std::optional<std::size_t> c = ChunkCache::class_of(bytes, align);
    if (!c) {
        free_fresh(chunk, bytes, align);
        return;
    }
    if (!keep_for_thread(chunk, *c)) free_fresh(chunk, ChunkCache::class_bytes(*c), ChunkCache::kAlign);
}

}  // namespace base::mem
