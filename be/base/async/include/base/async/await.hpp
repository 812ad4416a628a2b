#pragma once
// Awaiting the async kit's primitives from coroutines. Each wait honours cancellation: an aborted
// task or a lost race (timer.hpp) withdraws the wait and resumes with operation_aborted.

#include "base/async/broadcast.hpp"
#include "base/async/cancel_token.hpp"
#include "base/async/channel.hpp"
#include "base/async/oneshot.hpp"
#include "base/async/semaphore.hpp"
#include "base/async/task.hpp"
#include "base/async/watch.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

namespace base::async {

namespace detail {

// Registers `wake` with a primitive, to be called once when a wait would end (at once when no
// wait is needed), and returns a function that withdraws it, true when that came before the wake.
using WakeRegistration = std::function<std::function<bool()>(std::function<void()> wake)>;

// Resumes once the registered wake has been called; cancellation withdraws the registration.
boost::asio::awaitable<void> await_wake(WakeRegistration reg);

// Waits until `add_waiter(wake)` would wake; `add_waiter` gives nothing when no wait is needed.
template <class Waitable>
boost::asio::awaitable<void> await_ready(Waitable& waitable) {
    return await_wake([&waitable](std::function<void()> wake) -> std::function<bool()> {
        auto id = waitable.add_waiter(wake);
        if (!id) {
            wake();
            return [] { return false; };
        }
        return [&waitable, id = *id] { return waitable.remove_waiter(id); };
    });
}

}  // namespace detail

// Resumes once the signal has fired.
inline boost::asio::awaitable<void> wait(const OneShot& signal) { co_await detail::await_ready(signal); }
// Resumes once the token is cancelled.
inline boost::asio::awaitable<void> wait(const CancelToken& token) { co_await detail::await_ready(token.signal()); }

// The next value, a lag notice or closed; never empty.
template <class T>
boost::asio::awaitable<Received<T>> recv(BroadcastReceiver<T>& receiver) {
    for (;;) {
        auto received = receiver.try_recv();
        if (!received.is_empty()) co_return received;
        co_await detail::await_ready(receiver);
    }
}

// The next value, lag notice or close of the receiver, or nothing once the token is cancelled
// (checked first, so a cancelled token wins over values still queued); never empty.
template <class T>
boost::asio::awaitable<std::optional<Received<T>>> recv_unless_cancelled(BroadcastReceiver<T>& receiver,
                                                                         const CancelToken& token) {
    using Withdrawals = std::vector<std::function<bool()>>;
    for (;;) {
        if (token.cancelled()) co_return std::nullopt;
        auto received = receiver.try_recv();
        if (!received.is_empty()) co_return received;
        auto withdrawals = std::make_shared<Withdrawals>();
        auto withdraw_all = [withdrawals] {
            bool before_wake = !withdrawals->empty();
            for (auto& withdraw : *withdrawals) before_wake = withdraw() && before_wake;
            withdrawals->clear();
            return before_wake;
        };
        detail::WakeRegistration on_either = [&receiver, &token, withdrawals,
                                              withdraw_all](std::function<void()> wake) -> std::function<bool()> {
            const OneShot& signal = token.signal();
            if (auto id = signal.add_waiter(wake)) {
                withdrawals->push_back([&signal, id = *id] { return signal.remove_waiter(id); });
            } else {
                wake();
            }
            if (auto id = receiver.add_waiter(wake)) {
                withdrawals->push_back([&receiver, id = *id] { return receiver.remove_waiter(id); });
            } else {
                wake();
            }
            return withdraw_all;
        };
        co_await detail::await_wake(std::move(on_either));
        withdraw_all();
    }
}

// The next queued value, or closed; never empty.
template <class T>
boost::asio::awaitable<Received<T>> recv(ChannelReceiver<T>& receiver) {
    for (;;) {
        auto received = receiver.try_recv();
        if (!received.is_empty()) co_return received;
        co_await detail::await_ready(receiver);
    }
}

// Resumes once a receive would not wait (a value or the close is there), taking nothing; so a
// lost race leaves every value in the queue.
template <class T>
boost::asio::awaitable<void> readable(ChannelReceiver<T>& receiver) {
    co_await detail::await_ready(receiver);
}

// Queues the value, waiting while the channel is full; false when the receiver is gone.
template <class T>
boost::asio::awaitable<bool> send(const ChannelSender<T>& sender, T value) {
    for (;;) {
        switch (sender.try_send(value)) {
            case SendStatus::sent: co_return true;
            case SendStatus::closed: co_return false;
            case SendStatus::full: break;
        }
        co_await detail::await_ready(sender);
    }
}

// Waits for a version not yet seen and marks it seen; false when the channel closed with nothing new.
template <class T>
boost::asio::awaitable<bool> changed(WatchReceiver<T>& receiver) {
    co_await detail::await_ready(receiver);
    co_return receiver.take_change();
}

// Permits in arrival order; the error is "semaphore closed".
boost::asio::awaitable<Result<Permit>> acquire(const Semaphore& semaphore, std::size_t count = 1);

// The task's result, as `TaskHandle::join` gives it, without blocking a thread.
template <class T>
boost::asio::awaitable<Result<T>> join(TaskHandle<T>& handle) {
    co_await detail::await_ready(*handle.state());
    co_return handle.state()->take();
}

}  // namespace base::async
