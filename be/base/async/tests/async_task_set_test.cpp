/*
 * Runs a TaskSet on a real Runtime to check completion order, error delivery and cancellation on
 * destruction. An outer coroutine owns the set in each test, and the test thread blocks on that
 * coroutine's join. OneShot signals sequence the steps instead of sleeps; copies of one share its
 * state, so firing one copy wakes a waiter on another.
 */
#include "base/async/task_set.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/wait_for.hpp"

using namespace std::chrono_literals;
using base::async::OneShot;
using base::async::Runtime;
using base::async::RuntimeOptions;
using base::async::Task;
using base::async::TaskSet;

namespace {

Task<std::string> after(OneShot signal, std::string text) {
    co_await base::async::wait(signal);
    co_return text;
}

// Fires its signal when the frame holding it goes away.
struct FiresOnDrop {
    OneShot dropped;
    ~FiresOnDrop() { dropped.fire(); }
};

Task<std::string> wait_forever(OneShot never, OneShot dropped) {
    FiresOnDrop guard{dropped};
    co_await base::async::wait(never);
    co_return "woken";
}

}  // namespace

TEST(AsyncTaskSet, JoinsTasksInTheOrderTheyFinish) {
    Runtime rt(RuntimeOptions{.io_threads = 2, .blocking_threads = 1});
    // The runtime is a parameter, not a capture: captures would live in the temporary lambda
    // object, while parameters stay in the coroutine frame.
    auto joined = rt.spawn([](Runtime& rt) -> Task<std::vector<std::string>> {
        TaskSet<std::string> set(rt);
        OneShot first, second, third;
        set.spawn(after(third, "c"));
        set.spawn(after(first, "a"));
        set.spawn(after(second, "b"));
        std::vector<std::string> order;
        // Joining before the next signal fires leaves just one finished task per join, so spawn
        // order c, a, b still yields a, b, c.
        for (OneShot* next : {&first, &second, &third}) {
            next->fire();
            auto one = co_await set.join_next();
            order.push_back(one ? one->value_or("error") : "none");
        }
        auto none = co_await set.join_next();
        order.push_back(none ? "unexpected" : "empty");
        co_return order;
    }(rt));
    EXPECT_EQ(joined.join().value(), (std::vector<std::string>{"a", "b", "c", "empty"}));
}

TEST(AsyncTaskSet, FailuresOfTasksComeBackAsTheirJoinErrors) {
    Runtime rt(RuntimeOptions{.io_threads = 1, .blocking_threads = 1});
    auto joined = rt.spawn([](Runtime& rt) -> Task<std::string> {
        TaskSet<int> set(rt);
        set.spawn([]() -> Task<int> {
            throw std::runtime_error("boom");
            // Never reached, but it makes the lambda a coroutine; without it the throw would
            // escape the call before spawn received a task.
            co_return 1;
        }());
        auto one = co_await set.join_next();
        co_return one->error().message();
    }(rt));
    EXPECT_EQ(joined.join().value(), "task failed: boom");
}

TEST(AsyncTaskSet, DroppingTheSetAbortsItsTasks) {
    Runtime rt(RuntimeOptions{.io_threads = 2, .blocking_threads = 1});
    OneShot never, dropped, started;
    auto holder = rt.spawn([](Runtime& rt, OneShot never, OneShot dropped, OneShot started) -> Task<void> {
        TaskSet<std::string> set(rt);
        set.spawn(wait_forever(never, dropped));
        started.fire();
        co_await base::async::wait(never);
    }(rt, never, dropped, started));
    ASSERT_TRUE(started.wait_for(test_support::wait_guard));
    holder.abort();
    EXPECT_EQ(holder.join().error().message(), "task was cancelled");
    EXPECT_TRUE(dropped.wait_for(test_support::wait_guard));
    // An unfired signal shows that the frame was destroyed while suspended, not resumed to its
    // end.
    EXPECT_FALSE(never.fired());
}
