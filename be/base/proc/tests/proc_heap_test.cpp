// The service's heap policy: the top of the heap it grows is marked for transparent huge pages.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/proc/heap.hpp"

namespace {

// The VmFlags lines of the mappings of the process's heap (one per part the heap is split into).
std::string heap_flags() {
    std::ifstream smaps("/proc/self/smaps");
    std::string line, out;
    bool in_heap = false;
    while (std::getline(smaps, line)) {
        if (line.find(" [heap]") != std::string::npos) {
            in_heap = true;
        } else if (in_heap && line.starts_with("VmFlags:")) {
            out += line + "\n";
            in_heap = false;
        }
    }
    return out;
}

TEST(ProcHeap, HeapTopIsMarkedForHugePages) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator replaces the heap this test inspects";
#endif
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage"))
        GTEST_SKIP() << "no transparent huge pages in this kernel";
    base::proc::retain_freed_heap();
    EXPECT_NE(heap_flags().find(" hg"), std::string::npos) << heap_flags();
}

}  // namespace
