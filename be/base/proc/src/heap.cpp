#include "base/proc/heap.hpp"

#include <malloc.h>

namespace base::proc {

void retain_freed_heap() {
    constexpr int mib = 1024 * 1024;
    // Fixed values also turn off the C library's own threshold adjustments.
    ::mallopt(M_MMAP_THRESHOLD, 16 * mib);
    ::mallopt(M_TRIM_THRESHOLD, 64 * mib);
    ::mallopt(M_TOP_PAD, 16 * mib);
}

}  // namespace base::proc
