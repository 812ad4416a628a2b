/*
 * Holds a reference to each registered wait of an execution context until it is removed or the
 * context shuts down, which drops those left.
 */
#include "base/async/detail/async_wait.hpp"

#include <vector>

namespace base::async::detail {

boost::asio::execution_context::id WaitService::id;

WaitService::WaitService(boost::asio::execution_context& context) : boost::asio::execution_context::service(context) {}

bool WaitService::add(std::shared_ptr<PendingWait> wait) {
    std::lock_guard lock(mutex_);
    if (shut_down_) return false;
    PendingWait* key = wait.get();
    waits_.emplace(key, std::move(wait));
    return true;
}

void WaitService::remove(PendingWait* wait) {
    // Declared before the lock, so it goes after the unlock: a wait whose last reference this is
    // gets destroyed outside mutex_.
    std::shared_ptr<PendingWait> released;
    std::lock_guard lock(mutex_);
    auto it = waits_.find(wait);
    if (it == waits_.end()) return;
    released = std::move(it->second);
    waits_.erase(it);
}

void WaitService::shutdown() {
    std::vector<std::shared_ptr<PendingWait>> pending;
    {
        std::lock_guard lock(mutex_);
        // Set in the same locked step that empties waits_, so a later add is refused instead of
        // missed.
        shut_down_ = true;
        for (auto& [key, wait] : waits_) pending.push_back(std::move(wait));
        waits_.clear();
    }
    // Dropping a handler destroys the waiting coroutine, whose destructors may touch other waits.
    for (auto& wait : pending) wait->drop();
}

}  // namespace base::async::detail
