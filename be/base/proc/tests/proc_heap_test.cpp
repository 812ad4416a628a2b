// The service's heap policy: the top of the heap it grows is marked for transparent huge pages,
// threads share at most four heap arenas per processor, and the end of a large job gives its memory
// back and leaves no arena's free blocks for the next requests to sort.

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "base/async/processors.hpp"
#include "base/mem/chunk_memory.hpp"
#include "base/proc/heap.hpp"
#include "base/proc/resident.hpp"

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

// What the C library reports of its heap arenas now.
std::string malloc_info_xml() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = ::open_memstream(&text, &size);
    ::malloc_info(0, out);
    std::fclose(out);
    std::string xml(text, size);
    std::free(text);
    return xml;
}

// The heap arenas the C library reports now (one `<heap nr=` element each).
std::size_t arena_count() {
    const std::string xml = malloc_info_xml();
    std::size_t count = 0;
    for (auto at = xml.find("<heap nr="); at != std::string::npos; at = xml.find("<heap nr=", at + 1)) ++count;
    return count;
}

TEST(ProcHeap, ThreadsShareAtMostFourArenasPerProcessor) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator replaces the heap this test inspects";
#endif
    base::proc::retain_freed_heap();
    // Eight threads per processor, all alive at once, each holding a block of its own arena.
    const std::size_t processors = base::async::available_processors();
    const std::size_t threads = 8 * processors;
    std::latch allocated(static_cast<std::ptrdiff_t>(threads));
    std::latch counted(1);
    std::vector<std::jthread> pool;
    for (std::size_t i = 0; i < threads; ++i) {
        pool.emplace_back([&] {
            void* volatile block = std::malloc(4096);  // volatile: the pair is not optimised away
            allocated.count_down();
            counted.wait();
            std::free(block);
        });
    }
    allocated.wait();
    const std::size_t arenas = arena_count();
    counted.count_down();
    EXPECT_LE(arenas, 4 * processors);
}

TEST(ProcHeap, ReleasingTheFreedHeapGivesBackTheChunksTheThreadKeeps) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator replaces the heap this test inspects";
#endif
    // Eight chunks of 1 MiB, touched, then freed: the thread keeps them for its next parse.
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::vector<void*> chunks;
    for (int i = 0; i < 8; ++i) {
        chunks.push_back(base::mem::allocate_chunk(kChunk, 64));
        std::fill_n(static_cast<char*>(chunks.back()), kChunk, '\1');
    }
    for (void* chunk : chunks) base::mem::free_chunk(chunk, kChunk, 64);
    const auto kept = base::proc::own_resident_bytes();
    base::proc::release_freed_heap();
    const auto released = base::proc::own_resident_bytes();
    ASSERT_TRUE(kept && released);
    EXPECT_GE(*kept, *released + 6 * kChunk) << *kept << " -> " << *released;
}

// The largest number of free blocks on one arena's unsorted list (`<unsorted ... count="N"/>`).
std::size_t longest_unsorted_list() {
    const std::string xml = malloc_info_xml();
    std::size_t longest = 0;
    for (auto at = xml.find("<unsorted "); at != std::string::npos; at = xml.find("<unsorted ", at + 1)) {
        const auto count = xml.find("count=\"", at);
        if (count == std::string::npos) break;
        longest = std::max<std::size_t>(longest, std::stoul(xml.substr(count + 7)));
    }
    return longest;
}

TEST(ProcHeap, ReleasingTheFreedHeapLeavesNoArenaUnsortedBlocks) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator replaces the heap this test inspects";
#endif
    base::proc::retain_freed_heap();
    // One thread per processor, all alive at once, each freeing 20,000 blocks between blocks it
    // keeps, so that its arena's unsorted list holds them one by one.
    constexpr std::size_t kBlocks = 20000;
    constexpr std::size_t kBlockSize = 200;  // above the fast bins' sizes
    const std::size_t threads = base::async::available_processors();
    std::vector<std::vector<void*>> kept(threads);
    std::latch allocated(static_cast<std::ptrdiff_t>(threads));
    {
        std::vector<std::jthread> pool;
        for (std::size_t t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                std::vector<void*> freed;
                freed.reserve(kBlocks);
                kept[t].reserve(kBlocks);
                for (std::size_t i = 0; i < kBlocks; ++i) {
                    freed.push_back(std::malloc(kBlockSize));
                    kept[t].push_back(std::malloc(kBlockSize));
                }
                allocated.count_down();
                allocated.wait();
                for (void* block : freed) std::free(block);
            });
        }
    }
    ASSERT_GE(longest_unsorted_list(), kBlocks / 2);
    base::proc::release_freed_heap();
    // What one request sorts at most, as the C library walks the list.
    EXPECT_LT(longest_unsorted_list(), std::size_t{10000});
    for (auto& blocks : kept)
        for (void* block : blocks) std::free(block);
}

}  // namespace
