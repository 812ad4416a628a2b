#include "base/mem/chunked_store.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using base::mem::ChunkedStore;

// Counts the live records, so a test sees every record destroyed exactly once.
struct Counted {
    explicit Counted(int* live, std::size_t v) : live(live), value(v) { ++*live; }
    Counted(Counted&& o) noexcept : live(o.live), value(o.value) { ++*live; }
    ~Counted() { --*live; }
    int* live;
    std::size_t value;
};

TEST(ChunkedStore, RecordsKeepTheirPlaceAndIndexAcrossChunks) {
    for (std::size_t n : {0u, 1u, 63u, 64u, 65u, 191u, 192u, 193u, 5000u}) {
        ChunkedStore<std::string> store;
        std::vector<const std::string*> places;
        for (std::size_t i = 0; i < n; ++i) places.push_back(&store.emplace_back(std::to_string(i)));
        ASSERT_EQ(store.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(&store[i], places[i]) << n << " " << i;
            EXPECT_EQ(store[i], std::to_string(i));
        }
        if (n > 0) {
            EXPECT_EQ(store.back(), std::to_string(n - 1));
        }
    }
}

// A bulk append after single ones, across chunk ends, lands each record at its index, and the
// store appends on from there.
TEST(ChunkedStore, AppendEachMovesRecordsInAfterThoseThere) {
    for (std::size_t before : {0u, 1u, 63u, 64u, 100u}) {
        for (std::size_t n : {0u, 1u, 64u, 300u}) {
            ChunkedStore<std::string> store;
            for (std::size_t i = 0; i < before; ++i) store.emplace_back(std::to_string(i));
            std::string given;
            std::size_t i = before;
            store.append_each([&]() -> std::string* {
                if (i == before + n) return nullptr;
                given = std::to_string(i++);
                return &given;
            });
            store.emplace_back("last");
            ASSERT_EQ(store.size(), before + n + 1) << before << " " << n;
            for (std::size_t k = 0; k < before + n; ++k) EXPECT_EQ(store[k], std::to_string(k)) << k;
            EXPECT_EQ(store.back(), "last");
        }
    }
}

TEST(ChunkedStore, ReleasedClearedAndDestroyedRecordsAreDestroyedOnce) {
    int live = 0;
    {
        ChunkedStore<Counted> store;
        for (std::size_t i = 0; i < 1000; ++i) store.emplace_back(&live, i);
        EXPECT_EQ(live, 1000);
        store.release_below(200);  // chunks [0, 64) and [64, 192) lie wholly below
        EXPECT_EQ(live, 1000 - 192);
        EXPECT_EQ(store[500].value, 500u);
        store.pop_back();
        EXPECT_EQ(live, 1000 - 193);
        store.clear();
        EXPECT_EQ(live, 0);
        for (std::size_t i = 0; i < 300; ++i) store.emplace_back(&live, i + 7);
        EXPECT_EQ(store[0].value, 7u);
        EXPECT_EQ(store[299].value, 306u);
        ChunkedStore<Counted> moved = std::move(store);
        EXPECT_EQ(moved.size(), 300u);
        EXPECT_TRUE(store.empty());
        EXPECT_EQ(live, 300);
    }
    EXPECT_EQ(live, 0);
}

// Records destroyed ahead, inside a chunk and across chunk ends, are not destroyed again when
// their chunks are released, the store is cleared, or it ends; those above stay as they were.
TEST(ChunkedStore, RecordsDestroyedAheadAreDestroyedOnce) {
    int live = 0;
    {
        ChunkedStore<Counted> store;
        for (std::size_t i = 0; i < 1000; ++i) store.emplace_back(&live, i);
        store.destroy_below(10);
        EXPECT_EQ(live, 1000 - 10);
        store.destroy_below(5);  // already destroyed
        EXPECT_EQ(live, 1000 - 10);
        store.destroy_below(100);  // across the end of chunk [0, 64)
        EXPECT_EQ(live, 1000 - 100);
        EXPECT_EQ(store[100].value, 100u);
        store.release_below(200);  // chunks [0, 64) and [64, 192): records 100 to 191 left to destroy
        EXPECT_EQ(live, 1000 - 192);
        store.destroy_below(500);
        EXPECT_EQ(live, 1000 - 500);
        EXPECT_EQ(store[500].value, 500u);
        EXPECT_EQ(store[999].value, 999u);
        store.destroy_below(5000);  // past the size: every record
        EXPECT_EQ(live, 0);
        store.clear();
        EXPECT_EQ(live, 0);
        for (std::size_t i = 0; i < 300; ++i) store.emplace_back(&live, i);
        store.destroy_below(70);
        EXPECT_EQ(live, 300 - 70);
        ChunkedStore<Counted> moved = std::move(store);
        EXPECT_EQ(live, 300 - 70);
        EXPECT_EQ(moved[70].value, 70u);
    }
    EXPECT_EQ(live, 0);
}

// Used as a stack, as the HTML writer keeps its open elements: appends after pops, across the
// end of a chunk, after the chunk below is released, and in a store moved from, land at their index.
TEST(ChunkedStore, AppendsAfterPopsReleasesAndMovesLandAtTheirIndex) {
    ChunkedStore<std::size_t> store;
    std::vector<std::size_t> model;
    auto check = [&] {
        ASSERT_EQ(store.size(), model.size());
        for (std::size_t i = 0; i < model.size(); ++i) ASSERT_EQ(store[i], model[i]) << i;
    };
    std::size_t next = 0;
    for (std::size_t round = 0; round < 40; ++round) {
        const std::size_t pushes = 55 + round % 13, pops = 50 + round % 7;  // drift upwards over 64 and 192
        for (std::size_t i = 0; i < pushes; ++i) {
            store.push_back(next);
            model.push_back(next++);
        }
        for (std::size_t i = 0; i < pops && !model.empty(); ++i) {
            store.pop_back();
            model.pop_back();
        }
        check();
    }
    ChunkedStore<std::size_t> moved = std::move(store);
    moved.push_back(next);
    model.push_back(next);
    ASSERT_EQ(moved.size(), model.size());
    EXPECT_EQ(moved.back(), next);

    ChunkedStore<std::size_t> queue;
    for (std::size_t i = 0; i < 192; ++i) queue.push_back(i);
    queue.release_below(192);  // both chunks the records fill, the one being filled included
    for (std::size_t i = 192; i < 500; ++i) queue.push_back(i);
    for (std::size_t i = 192; i < 500; ++i) ASSERT_EQ(queue[i], i);
}

TEST(ChunkMemory, LargeChunksAreHugePageAlignedAndWritable) {
    for (std::size_t bytes : {std::size_t{100}, base::mem::mapped_chunk_threshold - 1,
                              base::mem::mapped_chunk_threshold, base::mem::mapped_chunk_threshold + 12345}) {
        void* p = base::mem::allocate_chunk(bytes, 64);
        ASSERT_NE(p, nullptr);
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        EXPECT_EQ(at % 64, 0u);
        if (bytes >= base::mem::mapped_chunk_threshold) {
            EXPECT_EQ(at % base::mem::huge_page_size, 0u);
        }
        std::memset(p, 0xAB, bytes);
        EXPECT_EQ(static_cast<unsigned char*>(p)[bytes - 1], 0xAB);
        base::mem::free_chunk(p, bytes, 64);
    }
}

TEST(ChunkMemory, AThreadReusesTheChunksItFreedOfTheSameSizeClass) {
    // 40,000 and 60,000 bytes share the 64 KiB class; a 4 KiB request and one aligned to 4096
    // are left to the heap.
    void* first = base::mem::allocate_chunk(40000, 8);
    std::memset(first, 1, 40000);
    base::mem::free_chunk(first, 40000, 8);
    void* again = base::mem::allocate_chunk(60000, 16);
    EXPECT_EQ(again, first);
    std::memset(again, 2, 60000);
    void* other = base::mem::allocate_chunk(60000, 16);
    EXPECT_NE(other, again);
    base::mem::free_chunk(other, 60000, 16);
    base::mem::free_chunk(again, 60000, 16);

    void* aligned = base::mem::allocate_chunk(40000, 4096);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 4096, 0u);
    base::mem::free_chunk(aligned, 40000, 4096);
}

}  // namespace
