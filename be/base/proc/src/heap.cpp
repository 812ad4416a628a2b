#include "base/proc/heap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "base/async/processors.hpp"
#include "base/mem/chunk_memory.hpp"

namespace base::proc {

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kTopPad = 16 * kMiB;
constexpr std::size_t kMmapThreshold = 16 * kMiB;
constexpr std::uintptr_t kHugePage = 2 * kMiB;

// Grows the heap once, by a block and the top pad, keeps that memory as the heap's free top and
// asks for transparent huge pages over it: the first allocations then fault in 2 MiB at a time
// instead of 4 KiB. Nothing is touched here, so the resident size does not grow.
void advise_huge_heap_top() {
    void* block = std::malloc(kTopPad / 2);
    if (!block) return;
    const auto low = reinterpret_cast<std::uintptr_t>(block);
    std::free(block);
    const auto top = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    // Only when the block came from the contiguous heap just below the break.
    if (top <= low || top - low > 4 * kTopPad) return;
    const auto start = (low + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = top & ~(kHugePage - 1);
    if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

}  // namespace

void retain_freed_heap() {
    // Each arena keeps its own freed heap up to the trim threshold, and the C library opens up to
    // eight per processor, so their number multiplies what the process keeps: threads that come
    // and go spread the peaks of their work over every arena. One per processor serves the threads
    // that can run at once.
    ::mallopt(M_ARENA_MAX, static_cast<int>(base::async::available_processors()));
    // Fixed values also turn off the C library's own threshold adjustments.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThreshold));
    ::mallopt(M_TRIM_THRESHOLD, 64 * kMiB);
    ::mallopt(M_TOP_PAD, kTopPad);
    advise_huge_heap_top();
}

void release_freed_heap() {
    base::mem::release_kept_chunks();
    ::malloc_trim(0);
}

}  // namespace base::proc
