#pragma once
// Cancellation token: a one-shot signal that can have children. Cancelling a token cancels all of
// its descendants; cancelling a child leaves its parent alone. Copies share one token.
// Coroutines wait with `co_await base::async::wait(token)` (await.hpp).

#include "base/async/oneshot.hpp"

#include <chrono>
#include <memory>

namespace base::async {

class CancelToken {
public:
    CancelToken();

    // True for the call that cancelled the token.
    bool cancel() const { return state_->signal.fire(); }
    bool cancelled() const { return state_->signal.fired(); }
    // A token cancelled with this one (at once when this one already is).
    CancelToken child() const;

    void wait() const { state_->signal.wait(); }
    bool wait_for(std::chrono::steady_clock::duration timeout) const { return state_->signal.wait_for(timeout); }
    // The token's signal, for waiting and for code that takes a plain one-shot.
    const OneShot& signal() const { return state_->signal; }

private:
    struct State {
        OneShot signal;
        std::shared_ptr<State> parent;
        std::optional<WaiterId> link;  // this token's wake-up in the parent's signal
        ~State();
    };

    explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

}  // namespace base::async
