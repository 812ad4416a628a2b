/*
 * Checks the shard split, eviction, expiry and concurrent use of the cache. The eviction tests use
 * tiny limits, which stay in one shard and make the leaving key predictable. Expiry tests move a
 * manual clock, so they run without sleeping.
 */
#include "base/cache/cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <string>
#include <thread>

namespace {

using base::cache::Cache;
using base::cache::Clock;
using base::cache::Limits;
using namespace std::chrono_literals;

// A clock the test moves by hand.
struct ManualClock {
    // Shared so that the copy inside the cache's time source sees every later advance.
    std::shared_ptr<Clock::time_point> at = std::make_shared<Clock::time_point>();
    base::cache::Now now() const {
        return [at = at] { return *at; };
    }
    void advance(Clock::duration d) const { *at += d; }
};

TEST(CacheShards, LimitsSumToTheWholeAndSmallLimitsStayInOneShard) {
    struct Case {
        std::size_t max;
        // 511 / 2 = 255 is under the 256 minimum, so one shard stays; 512 / 2 = 256 allows two.
        // 4097 gives 16 shards of 256, the first taking the one left over.
        std::size_t shards;
    } cases[] = {{0, 1}, {3, 1}, {511, 1}, {512, 2}, {4096, 16}, {10000, 16}, {4097, 16}};
    for (const auto& c : cases) {
        auto limits = base::cache::plan_shards(c.max);
        EXPECT_EQ(limits.size(), c.shards) << c.max;
        EXPECT_EQ(std::accumulate(limits.begin(), limits.end(), std::size_t{0}), c.max) << c.max;
    }
}

TEST(Cache, FullCacheDropsTheLeastRecentlyUsedEntry) {
    Cache<std::string, int> cache(Limits(3));
    cache.insert("a", 1);
    cache.insert("b", 2);
    cache.insert("c", 3);
    EXPECT_EQ(cache.get("a"), 1);  // a is now the most recent
    cache.insert("d", 4);          // b leaves
    EXPECT_EQ(cache.get("b"), std::nullopt);
    EXPECT_EQ(cache.get("a"), 1);
    EXPECT_EQ(cache.get("c"), 3);
    EXPECT_EQ(cache.get("d"), 4);
    EXPECT_EQ(cache.size(), 3u);
}

TEST(Cache, InsertReplacesAndRemoveForgets) {
    Cache<std::string, std::string> cache(Limits(2));
    cache.insert("k", "old");
    cache.insert("k", "new");
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.get("k"), "new");
    cache.remove("k");
    EXPECT_EQ(cache.get("k"), std::nullopt);
    cache.insert("x", "1");
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
}

TEST(Cache, ZeroLimitHoldsNothing) {
    Cache<int, int> cache(Limits(0));
    // insert returns early for a zero shard limit; the eviction loop alone stops at an empty list
    // and would let the entry in.
    cache.insert(1, 1);
    EXPECT_EQ(cache.get(1), std::nullopt);
}

TEST(Cache, TimeToLiveCountsFromTheWriteEvenWhenRead) {
    ManualClock clock;
    Cache<int, int> cache(Limits(10, 600s), clock.now());
    cache.insert(1, 10);
    clock.advance(599s);
    EXPECT_EQ(cache.get(1), 10);
    // Age is now exactly 600s, and the limit itself counts as expired. The read at 599s renewed
    // only the idle time.
    clock.advance(1s);
    EXPECT_EQ(cache.get(1), std::nullopt);
    EXPECT_EQ(cache.size(), 0u);
    cache.insert(1, 11);  // a new write starts a new life
    clock.advance(300s);
    EXPECT_EQ(cache.get(1), 11);
}

TEST(Cache, TimeToIdleCountsFromTheLastUse) {
    ManualClock clock;
    Cache<int, int> cache(Limits(10, 600s, 60s), clock.now());
    cache.insert(1, 10);
    for (int i = 0; i < 5; ++i) {
        clock.advance(50s);
        EXPECT_EQ(cache.get(1), 10) << i;
    }
    clock.advance(60s);
    EXPECT_EQ(cache.get(1), std::nullopt);

    cache.insert(2, 20);
    // Gaps of 55s stay under the idle limit, but the eleventh read comes at 605s, past the 600s
    // life.
    for (int i = 0; i < 11; ++i) {
        clock.advance(55s);
        cache.get(2);
    }
    EXPECT_EQ(cache.get(2), std::nullopt) << "the time to live still ends a busy entry";
}

TEST(Cache, ExpiredEntriesMakeRoomBeforeLiveOnes) {
    ManualClock clock;
    Cache<int, int> cache(Limits(2, std::nullopt, 10s), clock.now());
    cache.insert(1, 1);
    clock.advance(20s);
    // Key 1 already leaves here, though there is room: insert also drops an expired tail entry.
    // Key 3 then fits without evicting key 2.
    cache.insert(2, 2);
    cache.insert(3, 3);  // 1 is idle and leaves, 2 stays
    EXPECT_EQ(cache.get(2), 2);
    EXPECT_EQ(cache.get(3), 3);
    EXPECT_EQ(cache.size(), 2u);
}

TEST(Cache, ManyThreadsNeverExceedTheLimitAndReadWhatWasWritten) {
    constexpr std::size_t limit = 4096;
    Cache<std::string, std::string> cache{Limits(limit)};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20000; ++i) {
                // 7 and 9000 share no factor, so every thread visits all 9000 keys, and the value
                // derives from the key, so any thread's write reads as correct.
                const std::string key = std::to_string((i * 7 + t) % 9000);
                if (auto got = cache.get(key); got && *got != "v" + key) {
                    ++wrong;
                }
                cache.insert(key, "v" + key);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(cache.size(), limit);
    // Shards evict separately, so one that drew few keys may stay below its limit; only a loose
    // lower bound holds.
    EXPECT_GT(cache.size(), limit / 2);
}

}  // namespace
