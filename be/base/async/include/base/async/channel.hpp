#pragma once
// Queue channel with many senders and many receivers, bounded (senders wait while it is full) or
// unbounded (capacity 0). Copies of a receiver share the queue, and each value goes to exactly one
// of them. Closes for receivers when every sender is gone and the queue is empty, and for senders
// when every receiver is gone or one of them closed it. Coroutines use
// `co_await base::async::recv(rx)` and `co_await base::async::send(tx, value)` (await.hpp).

#include "base/async/broadcast.hpp"
#include "base/async/detail/waiters.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace base::async {

enum class SendStatus { sent, full, closed };

namespace detail {

template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t capacity) : capacity(capacity) {}

    bool full_locked() const { return capacity != 0 && queue.size() >= capacity; }

    std::mutex mutex;
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<T> queue;
    const std::size_t capacity;  // 0: unbounded
    std::size_t senders = 1;
    std::size_t receivers = 1;
    bool receiver_closed = false;
    Waiters receive_waiters;
    Waiters send_waiters;
};

}  // namespace detail

template <class T>
class ChannelReceiver;

template <class T>
class ChannelSender {
public:
    ChannelSender(const ChannelSender& other) : state_(other.state_) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    ChannelSender(ChannelSender&&) noexcept = default;
    ChannelSender& operator=(ChannelSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~ChannelSender() {
        if (!state_) return;
        std::vector<std::function<void()>> wakes;
        {
            std::lock_guard lock(state_->mutex);
            if (--state_->senders != 0) return;
            wakes = state_->receive_waiters.take_all();
        }
        state_->readable.notify_all();
        detail::wake_all(std::move(wakes));
    }

    // Queues the value when there is room; `value` is moved from only when it was sent.
    SendStatus try_send(T& value) const {
        std::vector<std::function<void()>> wakes;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->receiver_closed) return SendStatus::closed;
            if (state_->full_locked()) return SendStatus::full;
            state_->queue.push_back(std::move(value));
            wakes = state_->receive_waiters.take_all();
        }
        state_->readable.notify_one();
        detail::wake_all(std::move(wakes));
        return SendStatus::sent;
    }
    SendStatus try_send(T&& value) const { return try_send(value); }

    // Blocks the calling thread while the channel is full; false when the receiver is gone.
    bool send_blocking(T value) const {
        for (;;) {
            switch (try_send(value)) {
                case SendStatus::sent: return true;
                case SendStatus::closed: return false;
                case SendStatus::full: break;
            }
            std::unique_lock lock(state_->mutex);
            state_->writable.wait(lock, [&] { return !state_->full_locked() || state_->receiver_closed; });
        }
    }

    bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->receiver_closed;
    }

    // Registers `wake` for room or the close; nothing when a send would not wait.
    std::optional<WaiterId> add_waiter(std::function<void()> wake) const {
        std::lock_guard lock(state_->mutex);
        if (!state_->full_locked() || state_->receiver_closed) return std::nullopt;
        return state_->send_waiters.add(std::move(wake));
    }
    bool remove_waiter(WaiterId id) const {
        std::lock_guard lock(state_->mutex);
        return state_->send_waiters.remove(id);
    }

private:
    template <class U>
    friend std::pair<ChannelSender<U>, ChannelReceiver<U>> channel(std::size_t capacity);

    explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class ChannelReceiver {
public:
    // Another receiver of the same queue.
    ChannelReceiver(const ChannelReceiver& other) : state_(other.state_) {
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
    }
    ChannelReceiver(ChannelReceiver&&) noexcept = default;
    ChannelReceiver& operator=(ChannelReceiver other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~ChannelReceiver() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->receivers == 0;
        }
        if (last) close();
    }

    // Refuses further sends, for every receiver; values already queued can still be received.
    void close() {
        if (!state_) return;
        std::vector<std::function<void()>> wakes;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->receiver_closed) return;
            state_->receiver_closed = true;
            wakes = state_->send_waiters.take_all();
        }
        state_->writable.notify_all();
        detail::wake_all(std::move(wakes));
    }

    // A value, closed, or empty.
    Received<T> try_recv() {
        std::vector<std::function<void()>> wakes;
        std::optional<T> value;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->queue.empty()) return state_->senders == 0 ? Received<T>::closed() : Received<T>::empty();
            value.emplace(std::move(state_->queue.front()));
            state_->queue.pop_front();
            wakes = state_->send_waiters.take_all();
        }
        state_->writable.notify_one();
        detail::wake_all(std::move(wakes));
        return Received<T>::of(std::move(*value));
    }

    // Blocks the calling thread until a value or the close arrives.
    Received<T> recv() {
        for (;;) {
            auto got = try_recv();
            if (!got.is_empty()) return got;
            std::unique_lock lock(state_->mutex);
            state_->readable.wait(lock, [&] { return ready_locked(); });
        }
    }

    // As `recv`, for at most `timeout`; empty on time-out.
    Received<T> recv_for(std::chrono::steady_clock::duration timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            auto got = try_recv();
            if (!got.is_empty()) return got;
            std::unique_lock lock(state_->mutex);
            if (!state_->readable.wait_until(lock, deadline, [&] { return ready_locked(); }))
                return Received<T>::empty();
        }
    }

    std::size_t size() const {
        std::lock_guard lock(state_->mutex);
        return state_->queue.size();
    }

    // Registers `wake` for a value or the close; nothing when a receive would not wait.
    std::optional<WaiterId> add_waiter(std::function<void()> wake) {
        std::lock_guard lock(state_->mutex);
        if (ready_locked()) return std::nullopt;
        return state_->receive_waiters.add(std::move(wake));
    }
    bool remove_waiter(WaiterId id) {
        std::lock_guard lock(state_->mutex);
        return state_->receive_waiters.remove(id);
    }

private:
    template <class U>
    friend std::pair<ChannelSender<U>, ChannelReceiver<U>> channel(std::size_t capacity);

    explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    bool ready_locked() const { return !state_->queue.empty() || state_->senders == 0; }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel holding at most `capacity` queued values; 0 means no limit.
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> channel(std::size_t capacity = 0) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace base::async
