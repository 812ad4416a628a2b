#pragma once
// How many processors this process may run on.

#include <cstddef>

namespace base::async {

// The processors in the process's affinity mask (`sched_getaffinity`); the machine's count when
// the mask cannot be read; at least 1.
std::size_t available_processors();

}  // namespace base::async
