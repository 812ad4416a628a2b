#include "base/async/await.hpp"
#include "base/async/processors.hpp"
#include "base/async/run_here.hpp"
#include "base/async/runtime.hpp"
#include "base/async/timer.hpp"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_for.hpp"

using namespace std::chrono_literals;
using base::async::OneShot;
using base::async::Runtime;
using base::async::RuntimeOptions;
using base::async::Task;

namespace {

Task<int> add(int a, int b) {
    co_await base::async::sleep_for(1ms);
    co_return a + b;
}

Task<std::string> sleep_then(std::chrono::milliseconds d, std::string text) {
    co_await base::async::sleep_for(d);
    co_return text;
}

}  // namespace

TEST(AsyncRuntime, SpawnedTasksDeliverTheirResultsToJoin) {
    Runtime rt(RuntimeOptions{.io_threads = 2, .blocking_threads = 2});
    auto a = rt.spawn(add(2, 3));
    auto b = rt.spawn([]() -> Task<void> { co_return; }());
    EXPECT_EQ(a.join().value(), 5);
    EXPECT_TRUE(b.join().has_value());
    EXPECT_TRUE(a.finished());
    EXPECT_EQ(a.join().error().message(), "task result already taken");
}

TEST(AsyncRuntime, AbortStopsATaskAtItsSuspensionPoint) {
    Runtime rt(RuntimeOptions{.io_threads = 2, .blocking_threads = 2});
    std::atomic<bool> started{false}, reached_end{false};
    auto task = rt.spawn([](std::atomic<bool>& start, std::atomic<bool>& end) -> Task<int> {
        start = true;
        co_await base::async::sleep_for(1h);
        end = true;
        co_return 1;
    }(started, reached_end));
    ASSERT_TRUE(test_support::wait_for([&] { return started.load(); }));
    task.abort();
    auto result = task.join();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "task was cancelled");
    EXPECT_FALSE(reached_end);
}

TEST(AsyncRuntime, AbortReachesTasksInEveryState) {
    Runtime rt(RuntimeOptions{.io_threads = 1, .blocking_threads = 1});
    // Aborted before it ever ran.
    auto early = rt.spawn(sleep_then(1h, "never"));
    early.abort();
    EXPECT_EQ(early.join().error().message(), "task was cancelled");

    // Waiting on a signal that never fires.
    OneShot never;
    std::atomic<bool> waits{false};
    auto waiting = rt.spawn([](OneShot s, std::atomic<bool>& start) -> Task<void> {
        start = true;
        co_await base::async::wait(s);
    }(never, waits));
    ASSERT_TRUE(test_support::wait_for([&] { return waits.load(); }));
    waiting.abort_handle().abort();
    EXPECT_EQ(waiting.join().error().message(), "task was cancelled");

    // A busy loop that only yields: stops at its next suspension.
    std::atomic<int> rounds{0};
    auto busy = rt.spawn([](std::atomic<int>& round) -> Task<void> {
        for (;; ++round) co_await base::async::sleep_for(0ms);
    }(rounds));
    ASSERT_TRUE(test_support::wait_for([&] { return rounds > 10; }));
    busy.abort();
    EXPECT_EQ(busy.join().error().message(), "task was cancelled");

    // Racing two waits, both of which the abort ends.
    std::atomic<bool> racing{false};
    auto race = rt.spawn([](std::atomic<bool>& start) -> Task<base::Result<void>> {
        start = true;
        co_return co_await base::async::timeout(1h, base::async::sleep_for(1h));
    }(racing));
    ASSERT_TRUE(test_support::wait_for([&] { return racing.load(); }));
    race.abort();
    EXPECT_EQ(race.join().error().message(), "task was cancelled");

    // Abort after the end changes nothing.
    auto done = rt.spawn(add(1, 1));
    EXPECT_EQ(done.join().value(), 2);
    done.abort();
    EXPECT_TRUE(done.finished());
}

TEST(AsyncRuntime, ThrowingTaskReportsTheFailure) {
    Runtime rt(RuntimeOptions{.io_threads = 1, .blocking_threads = 1});
    auto task = rt.spawn([]() -> Task<int> {
        co_await base::async::sleep_for(0ms);
        throw std::runtime_error("boom");
    }());
    EXPECT_EQ(task.join().error().message(), "task failed: boom");
}

TEST(AsyncRunHere, TheTaskRunsToItsEndOnTheCallingThread) {
    OneShot fired;
    std::thread firer([fired] { fired.fire(); });
    const auto caller = std::this_thread::get_id();
    auto ran = base::async::run_here([](OneShot signal) -> Task<std::thread::id> {
        co_await base::async::wait(signal);
        co_await base::async::sleep_for(1ms);
        co_return std::this_thread::get_id();
    }(fired));
    firer.join();
    EXPECT_EQ(ran.value(), caller);

    auto thrown = base::async::run_here([]() -> Task<void> {
        co_await base::async::sleep_for(0ms);
        throw std::runtime_error("boom");
    }());
    EXPECT_EQ(thrown.error().message(), "task failed: boom");
}

// A run with a deadline gives the task's result when it ends in time; past the deadline it gives
// nothing, and the task, cancelled at its wait, has ended without going on.
TEST(AsyncRunHere, UntilADeadlineGivesTheResultOrCancelsTheTask) {
    const auto in_time = base::async::run_here_until(std::chrono::steady_clock::now() + 1h, add(2, 3));
    ASSERT_TRUE(in_time && *in_time);
    EXPECT_EQ(**in_time, 5);

    const auto failed = base::async::run_here_until(std::chrono::steady_clock::now() + 1h, []() -> Task<int> {
        co_await base::async::sleep_for(0ms);
        throw std::runtime_error("boom");
    }());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error().message(), "task failed: boom");

    bool went_on = false;
    const auto late = base::async::run_here_until(std::chrono::steady_clock::now() + 1ms,
                                                  [](bool& after) -> Task<int> {
                                                      co_await base::async::sleep_for(1h);
                                                      after = true;
                                                      co_return 1;
                                                  }(went_on));
    EXPECT_FALSE(late);
    EXPECT_FALSE(went_on);
    // The thread's context serves the next run.
    EXPECT_EQ(base::async::run_here(add(1, 1)).value(), 2);
}

// Many runs on one thread, some inside others (a render whose code blocks on more async work),
// with timers cancelled and timers that fired: each run sees only its own waits.
TEST(AsyncRunHere, RunsAfterAndInsideOtherRunsOnOneThreadEachEndWithTheirOwnResult) {
    for (int round = 0; round < 3; ++round) {
        auto limited = base::async::run_here(base::async::timeout(10s, add(round, 1)));
        ASSERT_TRUE(limited && *limited);
        EXPECT_EQ(**limited, round + 1);

        auto late = base::async::run_here(base::async::timeout(1ms, sleep_then(10s, "late")));
        ASSERT_TRUE(late);
        EXPECT_FALSE(*late);

        auto outer = base::async::run_here([](int r) -> Task<std::string> {
            co_await base::async::sleep_for(1ms);
            auto inner = base::async::run_here(base::async::timeout(10s, sleep_then(1ms, "inner")));
            auto again = base::async::run_here(add(r, 2));
            co_await base::async::sleep_for(1ms);
            co_return (inner && *inner ? **inner : std::string("none")) + "+" + std::to_string(again.value_or(-1));
        }(round));
        EXPECT_EQ(outer.value(), "inner+" + std::to_string(round + 2));
    }
}

TEST(AsyncRuntime, TasksJoinOtherTasksWithoutBlockingThreads) {
    // One I/O thread: a blocking join inside a task would deadlock.
    Runtime rt(RuntimeOptions{.io_threads = 1, .blocking_threads = 1});
    auto outer = rt.spawn([](Runtime& r) -> Task<std::string> {
        auto inner = r.spawn(sleep_then(5ms, "inner"));
        auto got = co_await base::async::join(inner);
        co_return got.value() + "+outer";
    }(rt));
    EXPECT_EQ(outer.join().value(), "inner+outer");
}

TEST(AsyncRuntime, SpawnBlockingRunsOffTheIoThreads) {
    Runtime rt(RuntimeOptions{.io_threads = 1, .blocking_threads = 2});
    auto task = rt.spawn([](Runtime& r) -> Task<bool> {
        const bool io_before = r.on_io_thread();
        auto on_pool = co_await r.spawn_blocking([&r] { return !r.on_io_thread(); });
        auto thrown = co_await r.spawn_blocking([]() -> int { throw std::runtime_error("disk"); });
        auto nothing = co_await r.spawn_blocking([] {});
        EXPECT_EQ(thrown.error().message(), "blocking task failed: disk");
        EXPECT_TRUE(nothing.has_value());
        co_return io_before&& on_pool.value() && r.on_io_thread();
    }(rt));
    EXPECT_TRUE(task.join().value());
}

TEST(AsyncRuntime, EachBlockingRunsEveryIndexOnceOffTheIoThreadsAtMostWidthAtOnce) {
    Runtime rt(RuntimeOptions{.io_threads = 1, .blocking_threads = 4});
    auto task = rt.spawn([](Runtime& r) -> Task<bool> {
        std::vector<std::atomic<int>> runs(100);
        std::atomic<int> running{0}, most{0}, on_io{0};
        auto job = [&](std::size_t i) {
            const int now = running.fetch_add(1) + 1;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            if (r.on_io_thread()) on_io.fetch_add(1);
            runs[i].fetch_add(1);
            running.fetch_sub(1);
        };
        auto done = co_await r.each_blocking(3, runs.size(), job);
        EXPECT_TRUE(done.has_value());
        for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
        EXPECT_LE(most.load(), 3);
        EXPECT_EQ(on_io.load(), 0);

        int called = 0;
        auto never = [&called](std::size_t) { ++called; };
        EXPECT_TRUE((co_await r.each_blocking(3, 0, never)).has_value());
        EXPECT_EQ(called, 0);

        auto thrower = [](std::size_t i) {
            if (i == 5) throw std::runtime_error("disk");
        };
        auto thrown = co_await r.each_blocking(2, 50, thrower);
        EXPECT_EQ(thrown.error().message(), "blocking task failed: disk");
        co_return r.on_io_thread();
    }(rt));
    EXPECT_TRUE(task.join().value());
}

TEST(AsyncRuntime, EachBlockingRunsItsWorkersOnTheBatchThreadsAtMostTheirCountAtOnce) {
    Runtime rt(RuntimeOptions{.io_threads = 1, .blocking_threads = 4, .batch_threads = 2});
    EXPECT_EQ(rt.batch_thread_count(), 2u);
    auto task = rt.spawn([](Runtime& r) -> Task<int> {
        std::vector<std::atomic<int>> runs(40);
        std::atomic<int> running{0}, most{0};
        auto job = [&](std::size_t i) {
            const int now = running.fetch_add(1) + 1;
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            // The first jobs hold their threads until a second worker runs beside them.
            if (i < 4) (void)test_support::wait_for([&] { return most.load() >= 2; });
            runs[i].fetch_add(1);
            running.fetch_sub(1);
        };
        EXPECT_TRUE((co_await r.each_blocking(8, runs.size(), job)).has_value());
        for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
        co_return most.load();
    }(rt));
    EXPECT_EQ(task.join().value(), 2);
}

// Aborts a task while the blocking work it awaits (`await(rt, job)`, answering 1 when the work
// succeeded) runs: every one of the work's `jobs` runs to its end, and the task ends with the
// work's answer or stops at its next wait.
template <class Await>
void expect_abort_lets_the_blocking_work_finish(Await await, int jobs) {
    Runtime rt(RuntimeOptions{.io_threads = 2, .blocking_threads = 2});
    OneShot entered, release;
    auto finished = std::make_shared<std::atomic<int>>(0);
    auto job = [entered, release, finished](auto...) {
        entered.fire();
        release.wait();
        finished->fetch_add(1);
    };
    auto task = rt.spawn([](Runtime& rt, Await await, decltype(job) job) -> Task<int> {
        co_return co_await await(rt, job);
    }(rt, await, job));
    entered.wait();
    task.abort();
    release.fire();
    auto out = task.join();
    EXPECT_TRUE(out ? *out == 1 : out.error().message() == "task was cancelled");
    EXPECT_EQ(finished->load(), jobs);
}

TEST(AsyncRuntime, AbortingATaskInABlockingJobOrBatchLetsItsJobsFinish) {
    expect_abort_lets_the_blocking_work_finish(
        [](Runtime& rt, auto& job) -> Task<int> { co_return (co_await rt.spawn_blocking(job)) ? 1 : 0; }, 1);
    expect_abort_lets_the_blocking_work_finish(
        [](Runtime& rt, auto& job) -> Task<int> { co_return (co_await rt.each_blocking(2, 4, job)) ? 1 : 0; }, 4);
}

TEST(AsyncRuntime, BlockingJobsReleaseWhatTheyHoldOnce) {
    auto held = std::make_shared<std::string>(40, 'x');
    {
        Runtime rt(RuntimeOptions{.io_threads = 1, .blocking_threads = 2});
        auto task = rt.spawn([](Runtime& r, std::shared_ptr<std::string> text) -> Task<std::string> {
            std::string seen;
            for (int i = 0; i < 4; ++i) {
                auto read = [text, tag = std::string(30, 'a' + i)] { return tag.substr(0, 1) + text->substr(0, 1); };
                auto got = co_await r.spawn_blocking(std::move(read));
                auto touch = [text] { (void)text->size(); };
                auto touched = co_await r.spawn_blocking(std::move(touch));
                seen += got.value() + (touched ? "" : "!");
            }
            co_return seen;
        }(rt, held));
        EXPECT_EQ(task.join().value(), "axbxcxdx");
    }
    // A job's frame may still be going away on its thread while the caller goes on, so the count
    // is settled only once the runtime has ended: a capture released twice would leave it below 1.
    EXPECT_EQ(held.use_count(), 1);
}

// A coroutine on the blocking pool that races a wait already over against a timer: the race's
// sides complete on the coroutine's executor, which must not resume the coroutine on another
// thread while it is still starting the race (it would then write into a frame gone meanwhile).
TEST(AsyncRuntime, BlockingPoolCoroutinesRaceTheirOwnWaitsSafely) {
    Runtime rt(RuntimeOptions{.io_threads = 2, .blocking_threads = 4});
    OneShot over;
    over.fire();
    auto races = [](OneShot over) -> Task<int> {
        int won = 0;
        for (int i = 0; i < 1000; ++i) {
            auto raced = co_await base::async::timeout(1h, base::async::wait(over));
            won += raced ? 1 : 0;
        }
        co_return won;
    };
    auto on_pool = [](Runtime& r, Task<int> work) -> Task<int> {
        auto pooled = r.on_blocking_pool(std::move(work));
        co_return co_await std::move(pooled);
    };
    std::vector<base::async::TaskHandle<int>> tasks;
    for (int i = 0; i < 16; ++i) tasks.push_back(rt.spawn(on_pool(rt, races(over))));
    for (auto& task : tasks) EXPECT_EQ(task.join().value(), 1000);
}

// Aborts that land at every point of a task's life, its end included, while it awaits a coroutine
// on the blocking pool whose own end races the abort: each task ends with its value or as
// cancelled, and the process goes on (an abort reaching a task's co_spawn once it had ended used
// to touch freed memory, and one landing while it ended to end the process).
TEST(AsyncRuntime, AbortsRacingTheEndOfATaskDoNothingOnceItEnds) {
    Runtime rt(RuntimeOptions{.io_threads = 4, .blocking_threads = 4});
    auto pooled = [](Runtime& r, int yields) -> Task<int> {
        auto work = [](int n) -> Task<int> {
            for (int i = 0; i < n; ++i) co_await base::async::sleep_for(0ms);
            co_return n;
        }(yields);
        auto on_pool = r.on_blocking_pool(std::move(work));
        co_return co_await std::move(on_pool);
    };
    constexpr int kRounds = 3000;
    std::atomic<int> ended{0}, cancelled{0};
    std::vector<std::thread> aborters;
    for (unsigned t = 0; t < 4; ++t) {
        aborters.emplace_back([&, t] {
            std::mt19937 random(t + 1);
            for (int i = 0; i < kRounds; ++i) {
                auto task = rt.spawn(pooled(rt, static_cast<int>(random() % 3)));
                for (unsigned spin = random() % 4000; spin > 0; --spin)
                    std::atomic_signal_fence(std::memory_order_seq_cst);
                task.abort();
                auto out = task.join();
                if (out) {
                    ++ended;
                } else if (out.error().message() == "task was cancelled") {
                    ++cancelled;
                }
            }
        });
    }
    for (auto& a : aborters) a.join();
    EXPECT_EQ(ended + cancelled, 4 * kRounds);
}

TEST(AsyncRuntime, TimeoutCancelsTheSlowSide) {
    Runtime rt(RuntimeOptions{.io_threads = 2, .blocking_threads = 1});
    auto task = rt.spawn([]() -> Task<std::string> {
        auto slow = co_await base::async::timeout(20ms, sleep_then(1h, "slow"));
        auto fast = co_await base::async::timeout(1h, sleep_then(1ms, "fast"));
        OneShot never;
        auto waited = co_await base::async::timeout(10ms, base::async::wait(never));
        co_return slow.error().message() + "|" + fast.value() + "|" + waited.error().message();
    }());
    EXPECT_EQ(task.join().value(), "deadline has elapsed|fast|deadline has elapsed");
}

TEST(AsyncRuntime, DroppingTheRuntimeCancelsUnfinishedTasks) {
    OneShot outlives_runtime;
    std::optional<base::async::TaskHandle<void>> handle;
    {
        Runtime rt(RuntimeOptions{.io_threads = 2, .blocking_threads = 1});
        std::atomic<bool> waits{false};
        handle.emplace(rt.spawn([](OneShot s, std::atomic<bool>& start) -> Task<void> {
            start = true;
            co_await base::async::wait(s);
        }(outlives_runtime, waits)));
        ASSERT_TRUE(test_support::wait_for([&] { return waits.load(); }));
    }
    EXPECT_EQ(handle->join().error().message(), "task was cancelled");
    // The waiter of the dead runtime is gone; firing touches nothing of it.
    EXPECT_TRUE(outlives_runtime.fire());

    // A task that never got to run is cancelled too: the only I/O thread is busy until the stop.
    std::optional<base::async::TaskHandle<void>> never_ran;
    {
        Runtime rt(RuntimeOptions{.io_threads = 1, .blocking_threads = 1});
        rt.spawn([](boost::asio::io_context& io) -> Task<void> {
            test_support::wait_for([&] { return io.stopped(); });
            co_return;
        }(rt.io_context()));
        never_ran.emplace(rt.spawn([]() -> Task<void> { co_return; }()));
    }
    EXPECT_EQ(never_ran->join_for(test_support::wait_guard).value().error().message(), "task was cancelled");
}

// Work that joins tasks whose steps take the blocking pool: more of it at once than the pool has
// threads still ends, since it waits on threads of its own.
TEST(AsyncRuntime, WaitingWorkNeverHoldsTheThreadsItsTasksStepOn) {
    Runtime rt({.io_threads = 1, .blocking_threads = 1, .waiting_threads = 3});
    std::atomic<int> stepped{0};
    OneShot all;
    for (int i = 0; i < 3; ++i) {
        rt.post_waiting([&] {
            auto step = [&]() -> Task<int> { co_return (co_await rt.spawn_blocking([] { return 1; })).value_or(0); };
            if (rt.spawn(step()).join().value_or(0) == 1 && ++stepped == 3) all.fire();
        });
    }
    EXPECT_TRUE(all.wait_for(test_support::wait_guard));
}

TEST(AsyncRuntime, DroppingTheRuntimeDropsQueuedWorkThatHoldsAPoolStrand) {
    // Work still queued on the I/O side when the runtime goes may hold an executor of a blocking
    // pool strand (a coroutine that was to resume there, say); dropping it must still find the
    // pool's strands in place.
    Runtime rt(RuntimeOptions{.io_threads = 1, .blocking_threads = 1});
    auto pool_strand = rt.spawn([](Runtime& r) -> Task<boost::asio::any_io_executor> {
        auto on_pool = []() -> Task<boost::asio::any_io_executor> {
            co_return co_await boost::asio::this_coro::executor;
        };
        co_return co_await r.on_blocking_pool(on_pool());
    }(rt));
    auto held = pool_strand.join().value();
    // The only I/O thread is busy until the stop, so what is posted after it stays queued.
    std::atomic<bool> busy{false};
    rt.spawn([](boost::asio::io_context& io, std::atomic<bool>& started) -> Task<void> {
        started = true;
        test_support::wait_for([&] { return io.stopped(); });
        co_return;
    }(rt.io_context(), busy));
    ASSERT_TRUE(test_support::wait_for([&] { return busy.load(); }));
    boost::asio::post(rt.io_context(), [held = std::move(held)] {});
}

TEST(AsyncRuntime, ThreadCountsFollowTheProcessorsTheProcessMayUse) {
    // The affinity mask belongs to the thread; a thread limited to one processor sees one.
    std::size_t seen = 0, io = 0, blocking = 0, waiting = 0, batch = 0;
    std::thread limited([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<int>(::sched_getcpu()), &one);
        if (::sched_setaffinity(0, sizeof one, &one) != 0) return;
        seen = base::async::available_processors();
        Runtime rt;
        io = rt.io_thread_count();
        blocking = rt.blocking_thread_count();
        waiting = rt.waiting_thread_count();
        batch = rt.batch_thread_count();
    });
    limited.join();
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(io, 1u);
    EXPECT_EQ(blocking, 16u);
    EXPECT_EQ(waiting, 16u);
    EXPECT_EQ(batch, 1u);
    EXPECT_GE(base::async::available_processors(), 1u);
    EXPECT_LE(base::async::available_processors(), std::max(1u, std::thread::hardware_concurrency()));
}
