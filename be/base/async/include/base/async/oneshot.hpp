#pragma once
// One-shot signal: fired once, waited for by any number of threads or tasks.
// Copies share one signal. Coroutines wait with `co_await base::async::wait(signal)` (await.hpp).

#include "base/async/detail/waiters.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace base::async {

class OneShot {
public:
    OneShot();

    // Fires the signal and wakes every waiter; true for the call that fired it.
    bool fire() const;
    bool fired() const;

    // Blocks the calling thread until the signal fires.
    void wait() const;
    // Blocks at most `timeout`; true when the signal has fired.
    bool wait_for(std::chrono::steady_clock::duration timeout) const;

    // Registers `wake`, called once on the firing thread; nothing when the signal has already fired.
    std::optional<detail::WaiterId> add_waiter(std::function<void()> wake) const;
    // True when the waiter was removed before it was woken.
    bool remove_waiter(detail::WaiterId id) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace base::async
