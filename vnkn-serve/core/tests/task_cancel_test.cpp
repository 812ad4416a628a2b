/*
 * Exercises a registry of cancellable jobs keyed by kind and id. try_begin registers a job and
 * hands out its flag, end frees the key, and a cancel both sets the flag and frees the key. The
 * tests share kinds and ids, so each one leaves its keys free when it finishes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "vnkn_serve/task_cancel.hpp"

namespace {

using namespace vnkn_serve::task_cancel;

TEST(TaskCancel, OneJobPerKindAndId) {
    auto first = try_begin("clone", "/a");
    ASSERT_TRUE(first);
    EXPECT_FALSE(try_begin("clone", "/a"));
    end("clone", "/a");
    // Ending frees the key without setting the flag, so a finished job does not read as cancelled.
    EXPECT_FALSE((*first)->load());
    auto again = try_begin("clone", "/a");
    ASSERT_TRUE(again);
    EXPECT_TRUE(request_cancel("clone", "/a"));
    // The first cancel already removed the job, so there is nothing left to cancel.
    EXPECT_FALSE(request_cancel("clone", "/a"));
    EXPECT_TRUE((*again)->load());
}

TEST(TaskCancel, KindPrefixStopsAtTheSeparator) {
    auto a = try_begin("export", "/a");
    auto b = try_begin("export", "/b");
    auto c = try_begin("export_more", "/c");
    ASSERT_TRUE(a && b && c);
    // Two, not three: the whole kind must match, so "export_more" keeps running.
    EXPECT_EQ(request_cancel_kind("export"), 2u);
    EXPECT_TRUE((*a)->load());
    EXPECT_TRUE((*b)->load());
    EXPECT_FALSE((*c)->load());
    end("export_more", "/c");
}

TEST(TaskCancel, GuardCancelsUnlessDisarmed) {
    auto flag = try_begin("publish_push", "/w");
    ASSERT_TRUE(flag);
    { JobGuard guard("publish_push", "/w"); }
    EXPECT_TRUE((*flag)->load());

    // This succeeds only because the armed guard's cancel also freed the key.
    auto kept = try_begin("publish_push", "/w");
    ASSERT_TRUE(kept);
    {
        JobGuard guard("publish_push", "/w");
        guard.disarm();
    }
    EXPECT_FALSE((*kept)->load());
    EXPECT_TRUE(try_begin("publish_push", "/w"));  // ended, so free again
    end("publish_push", "/w");
}

// A cancelled job's runner may still be ending when the next job of the same id registers.
TEST(TaskCancel, AGuardLeavesALaterJobOfTheSameIdAlone) {
    auto first = try_begin("publish_push", "/w");
    ASSERT_TRUE(first);
    // Both guards are made while the first job holds the key, which ties them to that job.
    auto first_guard = std::make_unique<JobGuard>("publish_push", "/w");
    auto disarmed_guard = std::make_unique<JobGuard>("publish_push", "/w");
    EXPECT_EQ(request_cancel_kind("publish_push"), 1u);
    auto second = try_begin("publish_push", "/w");
    ASSERT_TRUE(second);

    // Neither disarming nor destroying a stale guard may end or cancel the second job.
    disarmed_guard->disarm();
    first_guard.reset();

    EXPECT_TRUE((*first)->load());
    EXPECT_FALSE((*second)->load());
    EXPECT_FALSE(try_begin("publish_push", "/w"));  // the second job is still registered
    end("publish_push", "/w");
}

TEST(TaskCancel, AbortHandleOfACancelledJobIsReleasedUnused) {
    auto flag = try_begin("clone", "/x");
    ASSERT_TRUE(flag);
    EXPECT_TRUE(request_cancel("clone", "/x"));
    set_abort("clone", "/x", base::async::AbortHandle());  // no job any more: nothing happens
    EXPECT_FALSE(request_cancel("clone", "/x"));
}

}  // namespace
