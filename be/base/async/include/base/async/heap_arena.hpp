#pragma once
// The calling thread's heap arena. The C library's allocator hands each thread an arena at the
// thread's first allocation: a new one while their count is below its limit, else one that other
// threads share, each allocation then taking that arena's lock.

namespace base::async {

// Gives the calling thread its arena now, by an allocation of its own.
void take_heap_arena();

// Sorts the blocks that frees left waiting in the calling thread's arena (in its fast bins and
// its unsorted list) into their size bins, as its next requests would each do in part, at a
// millisecond or two per 10,000 blocks after a large free. A few microseconds when none wait.
void settle_heap_arena();

}  // namespace base::async
