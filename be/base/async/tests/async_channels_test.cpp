/*
 * Checks how the one-shot signal, broadcast, watch, semaphore, cancel token and channel behave
 * when plain threads and runtime tasks use them together. Copies of a handle in a test body, a
 * thread or a coroutine refer to the same shared state, so dropping the last sender or receiver is
 * what closes a channel. The spawned coroutine lambdas capture nothing and take what they use as
 * parameters: the temporary closure is gone once the spawning statement ends, while parameters
 * live in the coroutine frame. Results come back through join, which also settles the counters a
 * test reads afterwards.
 */
#include "base/async/await.hpp"
#include "base/async/runtime.hpp"
#include "base/async/timer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_for.hpp"

using namespace std::chrono_literals;
using base::async::OneShot;
using base::async::Received;
using base::async::Runtime;
using base::async::RuntimeOptions;
using base::async::Task;

TEST(AsyncOneShot, FiringWakesThreadsAndTasksOnce) {
    Runtime rt(RuntimeOptions{.io_threads = 2, .blocking_threads = 1});
    OneShot signal;
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([&] {
            signal.wait();
            ++woken;
        });
    std::vector<base::async::TaskHandle<void>> tasks;
    for (int i = 0; i < 3; ++i)
        tasks.push_back(rt.spawn([](OneShot s, std::atomic<int>& n) -> Task<void> {
            co_await base::async::wait(s);
            ++n;
        }(signal, woken)));
    // Nothing has fired yet, so the wait has to run into its timeout; the 5ms also give the
    // waiters time to block first.
    EXPECT_FALSE(signal.wait_for(5ms));
    EXPECT_TRUE(signal.fire());
    // The first call alone reports that it fired the signal; a repeat changes nothing.
    EXPECT_FALSE(signal.fire());
    for (auto& t : threads) t.join();
    for (auto& t : tasks) EXPECT_TRUE(t.join().has_value());
    // Three threads and three tasks add one each, and both joins above come first, so the count is
    // final.
    EXPECT_EQ(woken, 6);
    // Waiting on a fired signal returns at once.
    EXPECT_TRUE(signal.wait_for(0ms));
    EXPECT_TRUE(rt.spawn([](OneShot s) -> Task<void> { co_await base::async::wait(s); }(signal)).join());
}

TEST(AsyncBroadcast, EveryReceiverSeesValuesSentAfterItSubscribed) {
    auto [tx, rx1] = base::async::broadcast<int>(4);
    // send returns how many receivers the value went to: 1 here, 2 once rx2 subscribes, 3 after
    // the copy.
    EXPECT_EQ(tx.send(1), 1u);
    auto rx2 = tx.subscribe();
    EXPECT_EQ(tx.send(2), 2u);
    EXPECT_EQ(rx1.try_recv().value(), 1);
    EXPECT_EQ(rx1.try_recv().value(), 2);
    EXPECT_TRUE(rx1.try_recv().is_empty());
    // rx2 subscribed after 1 was sent, so its first value is 2.
    EXPECT_EQ(rx2.try_recv().value(), 2);
    auto copy = rx2;  // same position as the original
    EXPECT_EQ(tx.send(3), 3u);
    EXPECT_EQ(copy.try_recv().value(), 3);
    EXPECT_EQ(rx2.recv().value(), 3);
}

TEST(AsyncBroadcast, SlowReceiverIsToldHowManyItMissed) {
    base::async::BroadcastSender<std::string> tx(3);
    EXPECT_EQ(tx.send("nobody"), 0u);  // no receiver: dropped
    auto rx = tx.subscribe();
    for (int i = 1; i <= 8; ++i) tx.send(std::to_string(i));
    // With room for 3 values, sending 1 to 8 pushes out 1 to 5. The first receive reports those 5
    // as skipped and delivers no value itself.
    auto lag = rx.try_recv();
    ASSERT_TRUE(lag.is_lagged());
    EXPECT_EQ(lag.skipped(), 5u);
    // Goes on with the oldest value still held.
    EXPECT_EQ(rx.try_recv().value(), "6");
    EXPECT_EQ(rx.try_recv().value(), "7");
    EXPECT_EQ(rx.try_recv().value(), "8");
    EXPECT_TRUE(rx.try_recv().is_empty());
}

TEST(AsyncBroadcast, ClosesWhenTheLastSenderIsGoneAfterTheRest) {
    auto pair = base::async::broadcast<int>(8);
    auto rx = std::move(pair.second);
    {
        auto tx = std::move(pair.first);
        // Both senders end with this block. The copy alone would keep the channel open, so the
        // closed result below needs both gone.
        auto second = tx;
        tx.send(7);
    }
    // The value queued before the close is delivered first; closed is reported once the queue is
    // empty.
    EXPECT_EQ(rx.recv().value(), 7);
    EXPECT_TRUE(rx.recv().is_closed());
    EXPECT_TRUE(rx.recv_for(1ms).is_closed());
}

TEST(AsyncBroadcast, TasksReceiveAcrossThreads) {
    Runtime rt(RuntimeOptions{.io_threads = 2, .blocking_threads = 1});
    base::async::BroadcastSender<int> tx(256);
    auto rx = tx.subscribe();
    auto reader = rt.spawn([](base::async::BroadcastReceiver<int> r) -> Task<long> {
        long sum = 0;
        for (;;) {
            auto got = co_await base::async::recv(r);
            if (got.is_closed()) co_return sum;
            // A lagged result is neither closed nor a value and would be passed over here. With
            // room for 256 and 100 values sent, none is lost, so the sum is 100 * 101 / 2 = 5050.
            if (got.has_value()) sum += got.value();
        }
    }(std::move(rx)));
    // The thread's closure owns the last sender, so its end closes the broadcast and lets the
    // reader return its sum.
    std::thread writer([tx = std::move(tx)] {
        for (int i = 1; i <= 100; ++i) {
            tx.send(i);
            if (i % 10 == 0) std::this_thread::sleep_for(1ms);
        }
    });
    writer.join();
    EXPECT_EQ(reader.join().value(), 5050);
}

// A reader that waits on a token and a broadcast at once: every value sent, each wait withdrawn
// from the token once it is over (so waits do not pile up on a long-lived token), then the
// cancellation ends the loop even with values still queued.
TEST(AsyncBroadcast, ReceiveUnlessCancelled) {
    Runtime rt(RuntimeOptions{.io_threads = 2, .blocking_threads = 1});
    base::async::BroadcastSender<int> tx(256);
    base::async::CancelToken token;
    base::async::OneShot took_ten;
    auto reader = rt.spawn([](base::async::BroadcastReceiver<int> r, base::async::CancelToken t,
                              base::async::OneShot ten) -> Task<long> {
        long sum = 0;
        for (;;) {
            auto got = co_await base::async::recv_unless_cancelled(r, t);
            // An empty outer result means the token was cancelled; a value inside it is the
            // ordinary broadcast result, which may still be something other than a number
            // received.
            if (!got) co_return sum;
            if (got->has_value()) sum += got->value();
            // 1 + 2 + ... + 10 = 55, so this fires just when the tenth value has been added.
            if (sum == 55) ten.fire();
        }
    }(tx.subscribe(), token, took_ten));
    for (int i = 1; i <= 10; ++i) {
        tx.send(i);
        if (i % 3 == 0) std::this_thread::sleep_for(1ms);
    }
    // Without this wait the cancellation could overtake values still queued, and the sum would
    // fall short of 55.
    took_ten.wait();
    // The reader is parked again: only its current wait is registered on the token.
    token.cancel();
    // Sent after the cancellation, so it must not be added: the result stays 55 and does not
    // become 155.
    tx.send(100);
    EXPECT_EQ(reader.join().value(), 55);

    base::async::CancelToken cancelled;
    cancelled.cancel();
    auto queued = tx.subscribe();
    tx.send(1);
    auto late = rt.spawn([](base::async::BroadcastReceiver<int> r, base::async::CancelToken t) -> Task<bool> {
        // Answers true when the receive gave nothing. The token was cancelled before the task
        // began, and that outranks the value already queued.
        co_return !(co_await base::async::recv_unless_cancelled(r, t)).has_value();
    }(std::move(queued), cancelled));
    EXPECT_TRUE(late.join().value());
}

TEST(AsyncWatch, ReceiversWaitForVersionsTheyHaveNotSeen) {
    auto [tx, rx] = base::async::watch<std::string>("a");
    EXPECT_EQ(rx.get(), "a");
    EXPECT_FALSE(rx.has_changed());
    EXPECT_FALSE(rx.changed_for(1ms));
    tx.send("b");
    tx.modify([](std::string& v) { v += "c"; });
    // Versions count from 0 for the initial value; the send and the modify each add one.
    EXPECT_EQ(tx.version(), 2u);
    EXPECT_TRUE(rx.has_changed());
    EXPECT_TRUE(rx.changed());  // both sends count as one change seen
    EXPECT_EQ(rx.get(), "bc");
    EXPECT_EQ(rx.seen_version(), 2u);
    EXPECT_FALSE(rx.has_changed());
    // A new subscriber starts at the current version, here 2, so the value already there is no
    // change to it.
    auto late = tx.subscribe();
    EXPECT_FALSE(late.has_changed());

    Runtime rt(RuntimeOptions{.io_threads = 1, .blocking_threads = 1});
    std::atomic<int> changes{-1};  // changes the waiter has taken; 0 once it first waits
    auto waiter = rt.spawn([](base::async::WatchReceiver<std::string> r, std::atomic<int>& taken) -> Task<std::string> {
        std::string seen;
        // The count goes up after the value has been appended, so seeing 1 from outside means that
        // "d" is already in the text.
        for (taken = 0; co_await base::async::changed(r); ++taken) seen += r.get() + ";";
        co_return seen;
    }(std::move(late), changes));
    // Sending before the task has reached its loop would not show that a waiting receiver is
    // woken, so hold back until the count leaves -1.
    ASSERT_TRUE(test_support::wait_for([&] { return changes == 0; }));
    tx.send("d");
    ASSERT_TRUE(test_support::wait_for([&] { return changes == 1; }));
    { auto gone = std::move(tx); }
    EXPECT_EQ(waiter.join().value(), "d;");
    // This receiver last saw version 2 and has yet to see "d"; an unseen version still counts as a
    // change after the sender has gone.
    EXPECT_TRUE(rx.changed());
    EXPECT_FALSE(rx.changed());  // closed, nothing new
}

TEST(AsyncSemaphore, GrantsInArrivalOrderWithoutOvertaking) {
    base::async::Semaphore sem(2);
    auto held = sem.try_acquire(2);
    ASSERT_TRUE(held);
    EXPECT_EQ(sem.available(), 0u);

    std::mutex m;
    std::vector<std::string> order;
    // Builds a grant callback that notes the name and the permit count. The name is captured by
    // copy because the callback may run long after record has returned.
    auto record = [&](std::string name) {
        return [&, name](base::Result<base::async::Permit> p) {
            ASSERT_TRUE(p);
            std::lock_guard lock(m);
            order.push_back(name + std::to_string(p->count()));
            // Permits dropped here go back at once.
        };
    };
    sem.enqueue(2, record("big"));
    sem.enqueue(1, record("small"));
    // A newcomer may not pass the queue even with a free permit.
    held->release();
    // Both grants have run by the time release returns. The 2 permits go to "big", whose callback
    // drops them on return, and 1 of them then goes to "small", leaving 2 free again.
    EXPECT_EQ(order, (std::vector<std::string>{"big2", "small1"}));
    EXPECT_EQ(sem.available(), 2u);

    auto one = sem.try_acquire(1);
    // One permit is held and one is free, so this request for 2 has to queue, and the request for
    // 1 queues behind it although a permit is free.
    auto withdraw_big = sem.enqueue(2, record("big-late"));
    sem.enqueue(1, record("small-late"));
    EXPECT_FALSE(sem.try_acquire(1));  // queued requests come first
    // Withdrawing the head lets the small request behind it through.
    EXPECT_TRUE(withdraw_big());
    EXPECT_EQ(order.back(), "small-late1");
    // The request has already left the queue, so there is nothing to withdraw a second time.
    EXPECT_FALSE(withdraw_big());
}

TEST(AsyncSemaphore, BlockingAndAsyncAcquireCloseAndTimeOut) {
    base::async::Semaphore sem(1);
    auto first = sem.acquire();
    ASSERT_TRUE(first);
    EXPECT_FALSE(sem.acquire_for(1, 5ms).has_value());
    EXPECT_EQ(sem.available(), 0u);

    Runtime rt(RuntimeOptions{.io_threads = 2, .blocking_threads = 1});
    auto waiting = rt.spawn([](base::async::Semaphore s) -> Task<std::size_t> {
        auto p = co_await base::async::acquire(s);
        // A count of 0 stands for a failed acquire. The permit is a local of the coroutine and
        // goes back at its end, which is why one is available again after the join.
        co_return p ? p->count() : 0;
    }(sem));
    // Gives the task time to queue up. The checks below hold in either order, since a late task
    // would find the permit free.
    std::this_thread::sleep_for(5ms);
    first->release();
    EXPECT_EQ(waiting.join().value(), 1u);
    EXPECT_EQ(sem.available(), 1u);

    // A timed-out async acquire leaves no request behind.
    auto hold = sem.try_acquire();
    auto timed = rt.spawn([](base::async::Semaphore s) -> Task<bool> {
        auto r = co_await base::async::timeout(5ms, base::async::acquire(s));
        co_return r.has_value();
    }(sem));
    EXPECT_FALSE(timed.join().value());
    hold.reset();
    // Had the timed-out request stayed queued, the permit just given back would have gone to it
    // and not be counted here.
    EXPECT_EQ(sem.available(), 1u);

    // Holds the one permit so that the task below cannot be granted and is ended by the close.
    auto blocked = sem.try_acquire();
    auto closed = rt.spawn([](base::async::Semaphore s) -> Task<std::string> {
        auto r = co_await base::async::acquire(s);
        co_return r ? std::string("granted") : r.error().message();
    }(sem));
    // Even if the task has not queued by now the result is the same, because an acquire on a
    // closed semaphore fails with the same message.
    std::this_thread::sleep_for(5ms);
    sem.close();
    EXPECT_EQ(closed.join().value(), "semaphore closed");
    EXPECT_EQ(sem.acquire().error().message(), "semaphore closed");
}

TEST(AsyncSemaphore, BoundsConcurrentTasks) {
    Runtime rt(RuntimeOptions{.io_threads = 4, .blocking_threads = 1});
    base::async::Semaphore sem(3);
    std::atomic<int> running{0}, peak{0};
    std::vector<base::async::TaskHandle<void>> tasks;
    for (int i = 0; i < 20; ++i)
        tasks.push_back(
            rt.spawn([](base::async::Semaphore s, std::atomic<int>& run, std::atomic<int>& top) -> Task<void> {
                auto permit = co_await base::async::acquire(s);
                const int now = ++run;
                int seen = top.load();
                // Raises the recorded peak to now. A failed exchange reloads seen, so the loop
                // ends once the peak is at least now or has been set to it; with a peak of 1 and
                // now at 3 it stores 3.
                while (now > seen && !top.compare_exchange_weak(seen, now)) {}
                co_await base::async::sleep_for(1ms);
                // Counts down while the permit is still held. Were the permit given back first,
                // the next task could count itself in too early and push the peak to 4.
                --run;
            }(sem, running, peak)));
    for (auto& t : tasks) EXPECT_TRUE(t.join());
    // An upper bound, since scheduling decides whether three tasks really overlap.
    EXPECT_LE(peak.load(), 3);
    EXPECT_EQ(sem.available(), 3u);
}

TEST(AsyncCancelToken, CancellingReachesDescendantsOnly) {
    base::async::CancelToken root;
    auto child = root.child();
    auto grandchild = child.child();
    auto sibling = root.child();
    // Cancelling one child must reach neither its parent nor the other branch.
    EXPECT_TRUE(sibling.cancel());
    EXPECT_FALSE(root.cancelled());
    EXPECT_FALSE(child.cancelled());

    Runtime rt(RuntimeOptions{.io_threads = 1, .blocking_threads = 1});
    auto waiter = rt.spawn([](base::async::CancelToken t) -> Task<void> { co_await base::async::wait(t); }(grandchild));
    {
        // Short-lived children of a long-lived token leave nothing behind.
        for (int i = 0; i < 1000; ++i) (void)root.child();
    }
    EXPECT_TRUE(root.cancel());
    // Cancelled already, so the second call reports that it changed nothing.
    EXPECT_FALSE(root.cancel());
    EXPECT_TRUE(child.cancelled());
    // The cancellation passes from root through child to grandchild, and the task waiting on
    // grandchild ends with it.
    EXPECT_TRUE(grandchild.wait_for(test_support::wait_guard));
    EXPECT_TRUE(waiter.join().has_value());
    EXPECT_TRUE(root.child().cancelled());  // a child of a cancelled token starts cancelled
}

TEST(AsyncChannel, BoundedQueueMakesSendersWaitAndClosesBothWays) {
    auto [tx, rx] = base::async::channel<std::string>(2);
    EXPECT_EQ(tx.try_send("a"), base::async::SendStatus::sent);
    EXPECT_EQ(tx.try_send("b"), base::async::SendStatus::sent);
    std::string kept = "c";
    EXPECT_EQ(tx.try_send(kept), base::async::SendStatus::full);
    EXPECT_EQ(kept, "c");  // not moved from when refused

    // The queue holds "a" and "b" and is full, so this send can finish only after the receive
    // below has taken "a"; "c" then lands behind "b".
    std::thread blocked([&tx] { EXPECT_TRUE(tx.send_blocking("c")); });
    EXPECT_EQ(rx.recv().value(), "a");
    blocked.join();
    EXPECT_EQ(rx.recv().value(), "b");
    EXPECT_EQ(rx.recv().value(), "c");
    // A sender still exists, so running out of time gives empty and not closed.
    EXPECT_TRUE(rx.recv_for(1ms).is_empty());

    rx.close();
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(tx.try_send("late"), base::async::SendStatus::closed);
    EXPECT_FALSE(tx.send_blocking("late"));

    auto [tx2, rx2] = base::async::channel<int>();
    tx2.try_send(1);
    { auto gone = std::move(tx2); }
    EXPECT_EQ(rx2.recv().value(), 1);  // what was queued still arrives
    EXPECT_TRUE(rx2.recv().is_closed());
}

TEST(AsyncChannel, TasksSendAndReceiveInOrder) {
    Runtime rt(RuntimeOptions{.io_threads = 2, .blocking_threads = 1});
    // With room for a single value the producer keeps having to wait for the consumer, so the 50
    // values pass through many suspended sends.
    auto [tx, rx] = base::async::channel<int>(1);
    auto consumer = rt.spawn([](base::async::ChannelReceiver<int> r) -> Task<std::vector<int>> {
        std::vector<int> got;
        for (;;) {
            auto v = co_await base::async::recv(r);
            if (v.is_closed()) co_return got;
            got.push_back(v.value());
        }
    }(std::move(rx)));
    // The sender moves into the producer's frame and goes away with it, which closes the channel
    // and ends the consumer's loop.
    auto producer = rt.spawn([](base::async::ChannelSender<int> s) -> Task<bool> {
        for (int i = 0; i < 50; ++i)
            if (!co_await base::async::send(s, i)) co_return false;
        co_return true;
    }(std::move(tx)));
    EXPECT_TRUE(producer.join().value());
    auto got = consumer.join().value();
    ASSERT_EQ(got.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i], i);
}

TEST(AsyncChannel, ReceiversShareTheQueueAndEachValueGoesToOne) {
    Runtime rt(RuntimeOptions{.io_threads = 4, .blocking_threads = 1});
    auto [tx, rx] = base::async::channel<int>();
    std::vector<base::async::TaskHandle<std::vector<int>>> readers;
    for (int i = 0; i < 3; ++i)
        readers.push_back(rt.spawn([](base::async::ChannelReceiver<int> r) -> Task<std::vector<int>> {
            std::vector<int> got;
            for (;;) {
                auto v = co_await base::async::recv(r);
                if (v.is_closed()) co_return got;
                got.push_back(v.value());
            }
        }(rx)));
    // A plain integer is enough: one thread writes it, and it is read after that thread has been
    // joined.
    std::size_t blocking_count = 0;
    std::thread blocking_reader([r = rx, &blocking_count]() mutable {
        while (!r.recv().is_closed()) ++blocking_count;
    });
    for (int i = 0; i < 300; ++i) ASSERT_EQ(tx.try_send(i), base::async::SendStatus::sent);
    { auto gone = std::move(tx); }
    blocking_reader.join();
    std::vector<int> all;
    for (auto& reader : readers) {
        auto got = reader.join().value();
        // A reader gets some part of 0 to 299, but values leave the queue in sending order, so its
        // own part must be rising.
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
        all.insert(all.end(), got.begin(), got.end());
    }
    std::sort(all.begin(), all.end());
    // Sorting puts equal values side by side, so a value handed to two of the tasks would show up
    // here.
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());  // no value twice
    // Tasks and the blocking thread share one queue; together they must account for the 300
    // values, however they were split.
    EXPECT_EQ(all.size() + blocking_count, 300u);

    auto [tx2, rx2] = base::async::channel<int>();
    auto other = rx2;
    { auto gone = std::move(rx2); }
    EXPECT_EQ(tx2.try_send(1), base::async::SendStatus::sent);  // one receiver is left
    { auto gone = std::move(other); }
    // The last receiver is gone, so the sender is told closed although the queue has room.
    EXPECT_EQ(tx2.try_send(2), base::async::SendStatus::closed);
}
