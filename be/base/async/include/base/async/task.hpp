#pragma once
// Handles of spawned tasks: abort (the task stops at its next suspension point) and join.
// Dropping a handle detaches the task; it keeps running. Tasks are spawned by `Runtime::spawn`
// (runtime.hpp); coroutines join with `co_await base::async::join(handle)` (await.hpp).

#include "base/async/detail/waiters.hpp"
#include "base/err/error.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace base::async {

namespace detail {

// The part of a task's state that does not depend on its result type.
class TaskControl {
public:
    // Requests cancellation; does nothing once the task has finished.
    void abort();
    bool abort_requested() const;
    bool finished() const;

    void wait() const;
    bool wait_for(std::chrono::steady_clock::duration timeout) const;

    std::optional<WaiterId> add_waiter(std::function<void()> wake);
    bool remove_waiter(WaiterId id);

    // Installed by the runtime when the task starts.
    void set_aborter(std::function<void()> aborter);

protected:
    // Runs `store` under the lock unless the task has finished; then wakes the joiners.
    template <class Store>
    void finish_with(Store&& store) {
        std::vector<std::function<void()>> wakes;
        std::function<void()> aborter;
        {
            std::lock_guard lock(mutex_);
            if (done_) return;
            store();
            done_ = true;
            aborter = std::move(aborter_);
            wakes = waiters_.take_all();
        }
        cv_.notify_all();
        wake_all(std::move(wakes));
    }

    mutable std::mutex mutex_;

private:
    mutable std::condition_variable cv_;
    bool done_ = false;
    bool abort_requested_ = false;
    std::function<void()> aborter_;
    Waiters waiters_;
};

template <class T>
class TaskState : public TaskControl {
public:
    void finish(Result<T> result) {
        finish_with([&] { result_.emplace(std::move(result)); });
    }
    void fail(Error error) { finish(std::unexpected(std::move(error))); }

    // The result, once; later calls get an error.
    Result<T> take() {
        std::lock_guard lock(mutex_);
        if (!result_) return std::unexpected(Error("task result already taken"));
        Result<T> out = std::move(*result_);
        result_.reset();
        return out;
    }

private:
    std::optional<Result<T>> result_;
};

}  // namespace detail

// Aborts one task; cheap to copy, keeps nothing of the task alive but its small control block.
class AbortHandle {
public:
    AbortHandle() = default;
    explicit AbortHandle(std::shared_ptr<detail::TaskControl> control) : control_(std::move(control)) {}

    void abort() const {
        if (control_) control_->abort();
    }
    bool finished() const { return !control_ || control_->finished(); }

private:
    std::shared_ptr<detail::TaskControl> control_;
};

template <class T>
class TaskHandle {
public:
    explicit TaskHandle(std::shared_ptr<detail::TaskState<T>> state) : state_(std::move(state)) {}

    void abort() const { state_->abort(); }
    AbortHandle abort_handle() const { return AbortHandle(state_); }
    bool finished() const { return state_->finished(); }

    // Blocks the calling thread until the task ends; the error is "task was cancelled" for an
    // aborted or dropped task and "task failed: ..." for one that threw.
    Result<T> join() {
        state_->wait();
        return state_->take();
    }
    // As `join`, for at most `timeout`; nothing when the task is still running.
    std::optional<Result<T>> join_for(std::chrono::steady_clock::duration timeout) {
        if (!state_->wait_for(timeout)) return std::nullopt;
        return state_->take();
    }

    const std::shared_ptr<detail::TaskState<T>>& state() const { return state_; }

private:
    std::shared_ptr<detail::TaskState<T>> state_;
};

}  // namespace base::async
