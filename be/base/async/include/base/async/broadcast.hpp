#pragma once
// Bounded broadcast channel: every receiver sees every value sent after it subscribed, unless it
// falls more than `capacity` values behind; then it is told how many it missed ("lagged") and goes on
// with the oldest value still held. A sender never waits. The channel closes when the last sender is
// gone and receivers have taken what is left. Coroutines receive with `co_await base::async::recv(rx)`
// (await.hpp).

#include "base/async/detail/waiters.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace base::async {

// One receive: a value, a lag notice (values skipped), closed, or empty (only from `try_recv`).
template <class T>
class Received {
public:
    enum class Kind { value, lagged, closed, empty };

    static Received of(T v) { return Received(Kind::value, std::move(v), 0); }
    static Received lagged(std::uint64_t skipped) { return Received(Kind::lagged, std::nullopt, skipped); }
    static Received closed() { return Received(Kind::closed, std::nullopt, 0); }
    static Received empty() { return Received(Kind::empty, std::nullopt, 0); }

    Kind kind() const { return kind_; }
    bool has_value() const { return kind_ == Kind::value; }
    bool is_lagged() const { return kind_ == Kind::lagged; }
    bool is_closed() const { return kind_ == Kind::closed; }
    bool is_empty() const { return kind_ == Kind::empty; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T& value() const& { return *value_; }
    // Values this receiver missed (lag notices only).
    std::uint64_t skipped() const { return skipped_; }

private:
    Received(Kind kind, std::optional<T> value, std::uint64_t skipped)
        : kind_(kind), value_(std::move(value)), skipped_(skipped) {}

    Kind kind_;
    std::optional<T> value_;
    std::uint64_t skipped_;
};

namespace detail {

template <class T>
struct BroadcastState {
    explicit BroadcastState(std::size_t capacity) : ring(std::max<std::size_t>(capacity, 1)) {}

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::optional<T>> ring;
    std::uint64_t tail = 0;  // sequence number of the next value sent
    std::size_t senders = 0;
    std::size_t receivers = 0;
    Waiters waiters;
};

}  // namespace detail

template <class T>
class BroadcastReceiver;

template <class T>
class BroadcastSender {
public:
    // A channel keeping the last `capacity` values (at least one), with no receiver yet.
    explicit BroadcastSender(std::size_t capacity) : state_(std::make_shared<detail::BroadcastState<T>>(capacity)) {
        state_->senders = 1;
    }
    BroadcastSender(const BroadcastSender& other) : state_(other.state_) { attach(); }
    BroadcastSender(BroadcastSender&& other) noexcept = default;
    BroadcastSender& operator=(BroadcastSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~BroadcastSender() { detach(); }

    // Sends to every live receiver; returns how many there are (0: nobody listens, value dropped).
    std::size_t send(T value) const {
        std::vector<std::function<void()>> wakes;
        std::size_t receivers = 0;
        {
            std::lock_guard lock(state_->mutex);
            receivers = state_->receivers;
            if (receivers == 0) return 0;
            state_->ring[state_->tail % state_->ring.size()] = std::move(value);
            ++state_->tail;
            wakes = state_->waiters.take_all();
        }
        state_->cv.notify_all();
        detail::wake_all(std::move(wakes));
        return receivers;
    }

    // A receiver that sees the values sent from now on.
    BroadcastReceiver<T> subscribe() const { return BroadcastReceiver<T>(state_); }

    std::size_t receiver_count() const {
        std::lock_guard lock(state_->mutex);
        return state_->receivers;
    }
    std::size_t capacity() const { return state_->ring.size(); }

private:
    void attach() {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        std::vector<std::function<void()>> wakes;
        {
            std::lock_guard lock(state_->mutex);
            if (--state_->senders != 0) return;
            wakes = state_->waiters.take_all();
        }
        state_->cv.notify_all();
        detail::wake_all(std::move(wakes));
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
};

template <class T>
class BroadcastReceiver {
public:
    // A copy starts at the same position as the original.
    BroadcastReceiver(const BroadcastReceiver& other) : state_(other.state_) {
        std::lock_guard lock(state_->mutex);
        next_ = other.next_;
        ++state_->receivers;
    }
    BroadcastReceiver(BroadcastReceiver&& other) noexcept : state_(std::move(other.state_)), next_(other.next_) {}
    BroadcastReceiver& operator=(BroadcastReceiver other) noexcept {
        std::swap(state_, other.state_);
        std::swap(next_, other.next_);
        return *this;
    }
    ~BroadcastReceiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        --state_->receivers;
    }

    // Takes the next value without waiting.
    Received<T> try_recv() {
        std::lock_guard lock(state_->mutex);
        return take_locked();
    }

    // Blocks the calling thread until a value, a lag notice or the close arrives.
    Received<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return ready_locked(); });
        return take_locked();
    }

    // As `recv`, for at most `timeout`; empty when nothing arrived.
    Received<T> recv_for(std::chrono::steady_clock::duration timeout) {
        std::unique_lock lock(state_->mutex);
        if (!state_->cv.wait_for(lock, timeout, [&] { return ready_locked(); })) return Received<T>::empty();
        return take_locked();
    }

    // Registers `wake` for the next send or the close; nothing when a receive would not wait. `wake`
    // runs once, on the sending thread, after the channel's lock is released (it may receive).
    std::optional<detail::WaiterId> add_waiter(std::function<void()> wake) {
        std::lock_guard lock(state_->mutex);
        if (ready_locked()) return std::nullopt;
        return state_->waiters.add(std::move(wake));
    }
    bool remove_waiter(detail::WaiterId id) {
        std::lock_guard lock(state_->mutex);
        return state_->waiters.remove(id);
    }

private:
    friend class BroadcastSender<T>;

    explicit BroadcastReceiver(std::shared_ptr<detail::BroadcastState<T>> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        next_ = state_->tail;
        ++state_->receivers;
    }

    bool ready_locked() const { return next_ < state_->tail || state_->senders == 0; }

    Received<T> take_locked() {
        const std::uint64_t capacity = state_->ring.size();
        if (next_ < state_->tail) {
            if (state_->tail - next_ > capacity) {
                const std::uint64_t oldest = state_->tail - capacity;
                const std::uint64_t skipped = oldest - next_;
                next_ = oldest;
                return Received<T>::lagged(skipped);
            }
            T value = *state_->ring[next_ % capacity];
            ++next_;
            return Received<T>::of(std::move(value));
        }
        if (state_->senders == 0) return Received<T>::closed();
        return Received<T>::empty();
    }

    std::shared_ptr<detail::BroadcastState<T>> state_;
    std::uint64_t next_ = 0;
};

// A channel with one sender and one receiver; more come from copying the sender and `subscribe`.
template <class T>
std::pair<BroadcastSender<T>, BroadcastReceiver<T>> broadcast(std::size_t capacity) {
    BroadcastSender<T> sender(capacity);
    auto receiver = sender.subscribe();
    return {std::move(sender), std::move(receiver)};
}

}  // namespace base::async
