#pragma once
// Watch channel: holds the latest value with a version that every send advances; receivers wait
// for a version they have not seen. The channel closes when the last sender is gone.
// Coroutines wait with `co_await base::async::changed(rx)` (await.hpp).

#include "base/async/detail/waiters.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace base::async {

namespace detail {

template <class T>
struct WatchState {
    explicit WatchState(T initial) : value(std::move(initial)) {}

    mutable std::mutex mutex;
    std::condition_variable cv;
    T value;
    std::uint64_t version = 0;
    std::size_t senders = 1;
    std::size_t receivers = 0;
    Waiters waiters;
};

}  // namespace detail

template <class T>
class WatchReceiver;

template <class T>
class WatchSender {
public:
    explicit WatchSender(T initial) : state_(std::make_shared<detail::WatchState<T>>(std::move(initial))) {}
    WatchSender(const WatchSender& other) : state_(other.state_) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    WatchSender(WatchSender&&) noexcept = default;
    WatchSender& operator=(WatchSender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~WatchSender() {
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

    // Replaces the value and advances the version, with or without receivers.
    void send(T value) const {
        modify([&](T& current) { current = std::move(value); });
    }

    // Changes the value in place under the channel's lock and advances the version.
    template <class F>
    void modify(F&& change) const {
        std::vector<std::function<void()>> wakes;
        {
            std::lock_guard lock(state_->mutex);
            change(state_->value);
            ++state_->version;
            wakes = state_->waiters.take_all();
        }
        state_->cv.notify_all();
        detail::wake_all(std::move(wakes));
    }

    T get() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }
    std::uint64_t version() const {
        std::lock_guard lock(state_->mutex);
        return state_->version;
    }
    std::size_t receiver_count() const {
        std::lock_guard lock(state_->mutex);
        return state_->receivers;
    }

    // A receiver that counts the current value as seen.
    WatchReceiver<T> subscribe() const { return WatchReceiver<T>(state_); }

private:
    std::shared_ptr<detail::WatchState<T>> state_;
};

template <class T>
class WatchReceiver {
public:
    WatchReceiver(const WatchReceiver& other) : state_(other.state_), seen_(other.seen_) {
        std::lock_guard lock(state_->mutex);
        ++state_->receivers;
    }
    WatchReceiver(WatchReceiver&& other) noexcept : state_(std::move(other.state_)), seen_(other.seen_) {}
    WatchReceiver& operator=(WatchReceiver other) noexcept {
        std::swap(state_, other.state_);
        std::swap(seen_, other.seen_);
        return *this;
    }
    ~WatchReceiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        --state_->receivers;
    }

    // The latest value; does not mark it seen.
    T get() const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }
    // The latest value, marked seen.
    T get_and_update() {
        std::lock_guard lock(state_->mutex);
        seen_ = state_->version;
        return state_->value;
    }
    std::uint64_t version() const {
        std::lock_guard lock(state_->mutex);
        return state_->version;
    }
    std::uint64_t seen_version() const { return seen_; }
    bool has_changed() const {
        std::lock_guard lock(state_->mutex);
        return state_->version != seen_;
    }
    bool closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->senders == 0;
    }

    // Blocks until a version not yet seen exists, marks it seen and returns true; false when the
    // channel closed with nothing new.
    bool changed() {
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return ready_locked(); });
        return take_change_locked();
    }
    // As `changed`, for at most `timeout`; false also on time-out.
    bool changed_for(std::chrono::steady_clock::duration timeout) {
        std::unique_lock lock(state_->mutex);
        if (!state_->cv.wait_for(lock, timeout, [&] { return ready_locked(); })) return false;
        return take_change_locked();
    }
    // Marks the latest version seen without waiting; true when it was new.
    bool take_change() {
        std::lock_guard lock(state_->mutex);
        return take_change_locked();
    }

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
    friend class WatchSender<T>;

    explicit WatchReceiver(std::shared_ptr<detail::WatchState<T>> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        seen_ = state_->version;
        ++state_->receivers;
    }

    bool ready_locked() const { return state_->version != seen_ || state_->senders == 0; }
    bool take_change_locked() {
        if (state_->version == seen_) return false;
        seen_ = state_->version;
        return true;
    }

    std::shared_ptr<detail::WatchState<T>> state_;
    std::uint64_t seen_ = 0;
};

template <class T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch(T initial) {
    WatchSender<T> sender(std::move(initial));
    auto receiver = sender.subscribe();
    return {std::move(sender), std::move(receiver)};
}

}  // namespace base::async
