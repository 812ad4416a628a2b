#include "base/async/event_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/async/await.hpp"
#include "base/async/oneshot.hpp"

using base::async::EventLoop;
using base::async::OneShot;

namespace {

// Fires its signal when the frame holding it goes away.
struct FiresWhenDestroyed {
    OneShot dropped;
    ~FiresWhenDestroyed() { dropped.fire(); }
};

// Each case runs on a loop that sleeps as soon as it runs out of work and on one that spins first.
class AsyncEventLoop : public ::testing::TestWithParam<std::chrono::microseconds> {};

}  // namespace

INSTANTIATE_TEST_SUITE_P(SleepingAndSpinning, AsyncEventLoop,
                         ::testing::Values(std::chrono::microseconds(0), std::chrono::microseconds(150)),
                         [](const auto& info) { return info.param.count() == 0 ? "Sleeping" : "Spinning"; });

// A task's steps and the completions of its waits (a timer, a signal fired elsewhere) all run on
// the loop's one thread.
TEST_P(AsyncEventLoop, RunsATaskAndItsWaitsOnItsOwnThread) {
    EventLoop loop("test-loop", GetParam());
    OneShot go, done;
    std::thread::id first, after_timer, after_signal;
    auto task = [&]() -> boost::asio::awaitable<void> {
        first = std::this_thread::get_id();
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(1));
        co_await timer.async_wait(boost::asio::use_awaitable);
        after_timer = std::this_thread::get_id();
        co_await base::async::wait(go);
        after_signal = std::this_thread::get_id();
    };
    boost::asio::co_spawn(loop.executor(), task(), [&](std::exception_ptr) { done.fire(); });
    go.fire();
    ASSERT_TRUE(done.wait_for(std::chrono::seconds(10)));
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_EQ(after_timer, first);
    EXPECT_EQ(after_signal, first);
}

// Dropping the loop destroys a task still waiting on it, without resuming it or calling its
// completion handler.
TEST_P(AsyncEventLoop, DroppingTheLoopDropsTheTasksWaitingOnIt) {
    OneShot never, started, dropped;
    bool completed = false;
    {
        EventLoop loop("test-loop", GetParam());
        auto task = [](OneShot never, OneShot started, OneShot dropped) -> boost::asio::awaitable<void> {
            FiresWhenDestroyed guard{dropped};
            started.fire();
            co_await base::async::wait(never);
        };
        boost::asio::co_spawn(loop.executor(), task(never, started, dropped),
                              [&](std::exception_ptr) { completed = true; });
        ASSERT_TRUE(started.wait_for(std::chrono::seconds(10)));
    }
    EXPECT_TRUE(dropped.fired());
    EXPECT_FALSE(completed);
}
