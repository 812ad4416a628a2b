#include "base/async/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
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
    EXPECT_TRUE(base::async::run_parallel(0, [](std::size_t) -> base::Result<void> { return base::err::fail("no"); }));
}

TEST(RunParallel, TheFirstErrorWinsAndLaterJobsAreSkipped) {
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
