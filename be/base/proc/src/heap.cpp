#include "base/proc/heap.hpp"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <latch>
#include <system_error>
#include <thread>
#include <vector>

#include "base/async/heap_arena.hpp"
#include "base/async/processors.hpp"
#include "base/mem/chunk_memory.hpp"

namespace base::proc {

namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kTopPad = 16 * kMiB;
constexpr std::size_t kMmapThreshold = 16 * kMiB;
// The freed heap the process may keep at the top of its arenas, all arenas together, per processor.
constexpr std::size_t kKeptPerProcessor = 64 * kMiB;
constexpr std::size_t kArenasPerProcessor = 4;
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

// A thread takes its arena at its first allocation: an arena that no thread uses any more, else,
// once the C library has opened as many as it may, the arena after the last one it handed out,
// skipping arenas that another thread holds at that moment. So threads that take theirs while
// all of them are alive reach every arena, and twice as many as there are arenas (at most
// `kArenasPerProcessor` per processor under `retain_freed_heap`) reach each one even when some
// are busy.
void sort_every_arena() {
    const std::size_t threads = 2 * kArenasPerProcessor * base::async::available_processors();
    std::latch attached(static_cast<std::ptrdiff_t>(threads));
    std::vector<std::jthread> sorting;
    sorting.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            sorting.emplace_back([&attached] {
                base::async::take_heap_arena();
                attached.arrive_and_wait();
                base::async::settle_heap_arena();
            });
        } catch (const std::system_error&) {
            // No thread to be had: those started sort what they reach, the requests that come
            // next sort the rest.
            attached.count_down(static_cast<std::ptrdiff_t>(threads - i));
            break;
        }
    }
}

}  // namespace

void retain_freed_heap() {
    // Each arena keeps its own freed heap up to the trim threshold, and the C library opens up to
    // eight per processor, so their number multiplies what the process keeps: threads that come
    // and go spread the peaks of their work over every arena. The threshold is therefore what one
    // processor may keep divided by the arenas each processor gets. Four per processor rather than
    // one: a thread takes its arena when it first allocates, so the few pool threads that happen
    // to run a parallel job at once share one arena, and wait on its lock, far less often.
    ::mallopt(M_ARENA_MAX, static_cast<int>(kArenasPerProcessor * base::async::available_processors()));
    // Fixed values also turn off the C library's own threshold adjustments.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMmapThreshold));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptPerProcessor / kArenasPerProcessor));
    ::mallopt(M_TOP_PAD, kTopPad);
    advise_huge_heap_top();
}

void release_freed_heap() {
    base::mem::release_kept_chunks();
    ::malloc_trim(0);
    sort_every_arena();
}

}  // namespace base::proc
