/*
 * Checks that parallel runs give out their work completely and once, and how they end early. The
 * jobs record what they did in atomics or under a lock, since they may run on several threads, and
 * the results are compared after the call has returned. A failure comes back as the call's result,
 * an exception is thrown again in the caller.
 */
#include "base/async/parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <stdexcept>
#include <vector>

namespace {

TEST(RunParallel, RunsEveryJobOnce) {
    std::vector<std::atomic<int>> runs(100);
    auto r = base::async::run_parallel(runs.size(), [&](std::size_t i) -> base::Result<void> {
        ++runs[i];
        return {};
    });
    ASSERT_TRUE(r.has_value());
    for (const auto& n : runs) EXPECT_EQ(n.load(), 1);
    // With no jobs the callback, which would fail, is not called, so the result is a success.
    EXPECT_TRUE(base::async::run_parallel(0, [](std::size_t) -> base::Result<void> { return base::err::fail("no"); }));
}

TEST(RunParallel, RangesCoverTheWorkInOrderInRunsOfAtLeastTheLeast) {
    // (total, least): every unit once, runs in order without gaps, none shorter than the least
    // unless the whole is, and no more runs than `parallel_runs` gives.
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {
        {0, 8}, {1, 8}, {7, 8}, {8, 8}, {100, 8}, {1000, 32}, {100000, 1}, {5, 0}};
    for (const auto& [total, least] : cases) {
        SCOPED_TRACE(std::to_string(total) + " by " + std::to_string(least));
        std::vector<std::atomic<int>> units(total);
        // Guards the list of runs; the unit counters are atomic and need no lock.
        std::mutex lock;
        std::vector<std::pair<std::size_t, std::size_t>> runs;
        auto r = base::async::run_parallel_ranges(total, least, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) ++units[i];
            std::lock_guard guard(lock);
            runs.emplace_back(begin, end);
            return base::Result<void>{};
        });
        ASSERT_TRUE(r.has_value());
        for (const auto& n : units) EXPECT_EQ(n.load(), 1);
        if (total == 0) {
            EXPECT_TRUE(runs.empty());
            continue;
        }
        // Runs are noted in the order they finish, so sort them by their start before looking for
        // gaps.
        std::sort(runs.begin(), runs.end());
        EXPECT_EQ(runs.size(), base::async::parallel_runs(total, least));
        EXPECT_EQ(runs.front().first, 0u);
        EXPECT_EQ(runs.back().second, total);
        for (std::size_t k = 0; k < runs.size(); ++k) {
            if (k > 0) {
                EXPECT_EQ(runs[k].first, runs[k - 1].second);
            }
            // A single run may be shorter than the least: 7 units by 8 give one run of 7.
            if (runs.size() > 1) {
                EXPECT_GE(runs[k].second - runs[k].first, least);
            }
        }
    }
}

TEST(RunParallel, TheFirstErrorWinsAndLaterJobsAreSkipped) {
    // Large enough that the failure of job 0 is noticed while jobs are still left to skip.
    constexpr std::size_t kJobs = 20000;
    std::atomic<std::size_t> ran{0};
    auto r = base::async::run_parallel(kJobs, [&](std::size_t i) -> base::Result<void> {
        ++ran;
        if (i == 0) return base::err::fail("job 0 failed");
        return {};
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "job 0 failed");
    EXPECT_LT(ran.load(), kJobs);
}

TEST(RunParallel, AThrowingJobRethrowsInTheCaller) {
    EXPECT_THROW((void)base::async::run_parallel(3,
                                                 [](std::size_t i) -> base::Result<void> {
                                                     if (i == 1) throw std::runtime_error("boom");
                                                     return {};
                                                 }),
                 std::runtime_error);
}

}  // namespace
