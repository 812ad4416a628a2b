#include "base/async/heap_arena.hpp"

#include <cstddef>
#include <new>

namespace base::async {

namespace {

// A request too large for the per-thread caches and the small bins, yet served from the heap, of
// an odd size that no free block fits exactly: it first sorts the fast bins' blocks into the
// unsorted list, then up to 10,000 blocks of that list into their size bins.
constexpr std::size_t kSortingRequest = 4 * 1024 + 48;
// Enough for a list of 640,000 blocks; once the list is sorted, a request takes well under a
// microsecond.
constexpr int kSortingRequests = 64;

}  // namespace

// Explicit calls of the allocation functions, which the compiler keeps where it may leave out
// an unused new-expression.
void take_heap_arena() { ::operator delete(::operator new(64)); }

void settle_heap_arena() {
    for (int i = 0; i < kSortingRequests; ++i) ::operator delete(::operator new(kSortingRequest));
}

}  // namespace base::async
