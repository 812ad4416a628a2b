#pragma once
// Heap policy of a long-running process. By default the C library hands freed memory back to the
// system as soon as a few hundred KiB lie free, so every parse or render that allocates a large
// table pays the page faults of fresh memory again; on virtual machines that cost dominates.

namespace base::proc {

// Keeps up to 16 MiB of freed heap for reuse in each heap arena, in at most four arenas per
// processor (`base::async::available_processors`), so at most 64 MiB per processor in all, and
// serves blocks under 16 MiB from the heap; the first 24 MiB of heap are backed by transparent huge
// pages where the system grants them on request. The resident size therefore rises to the
// high-water mark of the busiest work and stays there.
// Call once at start, before other threads run.
void retain_freed_heap();

// Hands every freed page of every heap arena back to the system now, whatever `retain_freed_heap`
// keeps, and the large chunks the calling thread keeps for its next parse
// (`base::mem::release_kept_chunks`): for the end of a rare job far larger than the usual work (a
// document export) on the thread that ran it, so that the resident size returns to about its
// level before the job. Then sorts the free blocks the job left in every arena into their size
// bins, on short-lived threads, one after another reaching each arena, so that the requests that
// come next do not each pay a walk of those lists. Costs a millisecond or a few.
void release_freed_heap();

}  // namespace base::proc
