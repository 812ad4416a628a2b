#pragma once
// Data-parallel CPU work on one process-wide pool: one thread per processor the process may use
// (`available_processors`), started at the first call and kept for the life of the process.

#include <cstddef>
#include <functional>

#include "base/err/error.hpp"

namespace base::async {

// Runs job(0) ... job(count - 1) on the pool and waits until none of them runs any more. Returns
// the error stored first in time; once an error is stored, jobs that have not started are
// skipped (those running finish). A job that throws is treated like a failing one, and its
// exception is rethrown here in place of an error. Must not be called from a job of the pool.
Result<void> run_parallel(std::size_t count, const std::function<Result<void>(std::size_t)>& job);

// How many runs `run_parallel` is best given for `total` units of work that may be cut anywhere:
// a few for each thread of the pool, so that a thread that starts late or is slowed leaves
// little for the others to wait on, but none of fewer than `least` units; at least one.
std::size_t parallel_runs(std::size_t total, std::size_t least);

// Runs job(begin, end) over `total` units in `parallel_runs(total, least)` runs of nearly equal
// length that cover [0, total) in order, as `run_parallel` runs its jobs.
Result<void> run_parallel_ranges(std::size_t total, std::size_t least,
                                 const std::function<Result<void>(std::size_t, std::size_t)>& job);

}  // namespace base::async
