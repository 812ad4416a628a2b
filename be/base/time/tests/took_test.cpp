/*
 * Checks the digit grouping, the elapsed text and the callback that a Took probe makes when it is
 * destroyed. The probes sit in inner blocks, so that leaving the block triggers the report before
 * the expectations read it.
 */
#include "base/took/took.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace base::took;

TEST(Took, GroupsDigitsByThree) {
    EXPECT_EQ(group_thousands(0), "0");
    EXPECT_EQ(group_thousands(999), "999");
    EXPECT_EQ(group_thousands(1000), "1,000");
    EXPECT_EQ(group_thousands(123456), "123,456");
    EXPECT_EQ(group_thousands(1234567), "1,234,567");
    // The largest 64-bit value has 20 digits, which leaves a first group of two.
    EXPECT_EQ(group_thousands(18446744073709551615ULL), "18,446,744,073,709,551,615");
}

TEST(Took, ElapsedSinceAnInstant) {
    const auto now = std::chrono::steady_clock::now();
    // A start in the future gives zero instead of wrapping round as an unsigned number.
    EXPECT_EQ(elapsed(now + std::chrono::hours(1)), "0");
    const auto start = now - std::chrono::seconds(2);
    const std::string two_seconds = elapsed(start);
    // Measured after elapsed(), so it is an upper bound for any delay between the calls.
    const auto most = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    // Two seconds and what has passed since `now`, however long this thread was held up.
    std::string digits = two_seconds;
    // std::stoull stops at the first comma, so the separators must go first.
    std::erase(digits, ',');
    const std::uint64_t us = std::stoull(digits);
    EXPECT_GE(us, 2'000'000u) << two_seconds;
    EXPECT_LE(us, static_cast<std::uint64_t>(most.count())) << two_seconds;
    EXPECT_EQ(two_seconds, group_thousands(us));  // 2,xxx,xxx
}

TEST(Took, ReportsOnceWhenDropped) {
    std::vector<std::string> seen;
    auto callback = std::make_shared<const Took::Callback>(
        [&](const Took& t) { seen.push_back(t.name() + " took " + t.elapsed()); });
    {
        Took a("first", callback);
        Took moved(std::move(a));
        // Starting 5 ms back guarantees at least 5,000 microseconds, hence the comma looked for
        // below.
        Took b("second", std::chrono::steady_clock::now() - std::chrono::milliseconds(5), callback);
        EXPECT_TRUE(seen.empty());
    }
    ASSERT_EQ(seen.size(), 2u);  // the moved-from probe stays silent
    // Locals are destroyed in reverse order, so "second" reports before "first".
    EXPECT_TRUE(seen[0].starts_with("second took "));
    EXPECT_NE(seen[0].find(','), std::string::npos);
    EXPECT_TRUE(seen[1].starts_with("first took "));
}

TEST(Took, KeepsTheCallbackAliveForTheCall) {
    int calls = 0;
    {
        auto callback = std::make_shared<const Took::Callback>([&](const Took&) { ++calls; });
        Took t("x", callback);
        callback.reset();  // the probe is now the only holder
    }
    EXPECT_EQ(calls, 1);
}
