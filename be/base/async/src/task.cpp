/*
 * Keeps the end and the abort request of one task under a single mutex, so that callers on other
 * threads can wait for the end, register to be woken, or ask for an abort. Once done_ is set,
 * abort and set_aborter change nothing.
 */
#include "base/async/task.hpp"

namespace base::async::detail {

void TaskControl::abort() {
    std::lock_guard lock(mutex_);
    if (done_) return;
    abort_requested_ = true;
    if (aborter_) aborter_();
}

bool TaskControl::abort_requested() const {
    std::lock_guard lock(mutex_);
    return abort_requested_;
}

bool TaskControl::finished() const {
    std::lock_guard lock(mutex_);
    return done_;
}

void TaskControl::wait() const {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return done_; });
}

bool TaskControl::wait_for(std::chrono::steady_clock::duration timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return done_; });
}

std::optional<WaiterId> TaskControl::add_waiter(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    if (done_) return std::nullopt;
    return waiters_.add(std::move(wake));
}

bool TaskControl::remove_waiter(WaiterId id) {
    std::lock_guard lock(mutex_);
    return waiters_.remove(id);
}

void TaskControl::set_aborter(std::function<void()> aborter) {
    std::lock_guard lock(mutex_);
    if (done_) return;
    aborter_ = std::move(aborter);
    // An abort may come before there is an aborter; the flag kept it, and it is delivered now.
    if (abort_requested_) aborter_();
}

}  // namespace base::async::detail
