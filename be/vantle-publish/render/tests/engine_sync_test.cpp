/*
 * Checks that block_on lets ordinary synchronous code run a coroutine task to its end and get the
 * result back. Small tasks that return a thread name, a number, an error value or throw are passed
 * to it from a plain thread, from another runtime's threads and from inside the bridge runtime
 * itself. The thread name is the evidence of where a task ran.
 */
#include "engine_sync.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/async/timer.hpp"

using namespace vantle_publish_core::engine;
using namespace std::chrono_literals;

namespace {

std::string thread_name() {
    char name[32] = {};
    // Linux keeps at most 15 characters of a thread name; "publish-sync-io" has exactly 15, so the
    // comparisons see it uncut.
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Reads the name after the sleep, so it reports the thread that resumed the coroutine.
base::async::Task<std::string> named_after_a_wait() {
    co_await base::async::sleep_for(5ms);
    co_return thread_name();
}

base::async::Task<int> forty_two() { co_return 42; }

base::async::Task<base::Result<int>> failing() { co_return base::err::fail("not found"); }

base::async::Task<int> throwing() {
    throw std::runtime_error("boom");
    // Unreachable, but co_return makes this a coroutine. Without it the exception would leave the
    // call itself, before block_on had a task.
    co_return 0;
}

}  // namespace

TEST(BlockOn, FromAPlainThread) {
    EXPECT_EQ(block_on(named_after_a_wait()).value(), "publish-sync-io");
    EXPECT_EQ(block_on(forty_two()).value(), 42);
    EXPECT_EQ(&sync_io_runtime(), &sync_io_runtime());
    EXPECT_EQ(sync_io_runtime().io_thread_count(), 8u);
}

TEST(BlockOn, ErrorValuesAndFailures) {
    const auto error_value = block_on(failing());
    // The outer result only says that the task finished; the error it returned sits one level
    // further in. A throw, below, fails the outer result instead.
    ASSERT_TRUE(error_value);
    EXPECT_EQ(error_value->error().message(), "not found");
    const auto thrown = block_on(throwing());
    ASSERT_FALSE(thrown);
    EXPECT_EQ(thrown.error().message(), "sync io block_on join");
}

TEST(BlockOn, FromATaskOfAnotherRuntimeAndItsBlockingPool) {
    base::async::Runtime runtime(
        base::async::RuntimeOptions{.io_threads = 2, .blocking_threads = 2, .name = "other-rt"});
    auto from_task =
        runtime.spawn([]() -> base::async::Task<std::string> { co_return block_on(named_after_a_wait()).value(); }());
    EXPECT_EQ(from_task.join().value(), "publish-sync-io");

    // Coroutine lambdas take what they use as parameters: captures would not outlive the call.
    auto from_pool = runtime.spawn([](base::async::Runtime& rt) -> base::async::Task<std::string> {
        auto r = co_await rt.spawn_blocking([] { return block_on(named_after_a_wait()).value(); });
        co_return r.value();
    }(runtime));
    EXPECT_EQ(from_pool.join().value(), "publish-sync-io");
}

TEST(BlockOn, NestedCallsInsideTheBridgeRuntimeAllFinish) {
    // 32 blocking calls outnumber the 8 I/O threads, so the test passes only if nested tasks still
    // find a thread.
    constexpr int kCalls = 32;
    std::atomic<int> finished{0};
    std::vector<base::async::TaskHandle<int>> outer;
    for (int i = 0; i < kCalls; ++i)
        outer.push_back(sync_io_runtime().spawn([](std::atomic<int>& done, int n) -> base::async::Task<int> {
            // Blocks this worker while the nested task (and its own nested one) runs elsewhere.
            const int inner = block_on([](int k) -> base::async::Task<int> {
                                  co_await base::async::sleep_for(20ms);
                                  co_return block_on(forty_two()).value() + k;
                              }(n))
                                  .value();
            ++done;
            co_return inner;
        }(finished, i)));
    for (int i = 0; i < kCalls; ++i) {
        // The time limit turns a deadlock into a test failure.
        auto r = outer[i].join_for(30s);
        ASSERT_TRUE(r) << "call " << i << " did not finish";
        EXPECT_EQ(r->value(), 42 + i);
    }
    EXPECT_EQ(finished.load(), kCalls);
}
