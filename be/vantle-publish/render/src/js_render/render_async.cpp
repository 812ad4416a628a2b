/*
 * The coroutine form of the blocking render: the same queue, tokens and timeout, but the waiting
 * thread stays free for other work. One coroutine races the reply against a timer, and the other
 * wraps it in a guard that cancels the task if no answer arrives.
 */
#include "vantle_publish_core/js_render/render_async.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "base/async/await.hpp"
#include "base/async/timer.hpp"
#include "base/log/log.hpp"
#include "vantle_publish_core/js_render/log_target.hpp"

namespace vantle_publish_core::js_render {

// Parameters are taken by value so that they live in the coroutine frame across the suspension;
// the receive below refers to the reply held there.
boost::asio::awaitable<std::optional<TaskOutcome>> recv_task_result_async(ReplyReceiver reply,
                                                                          std::chrono::milliseconds timeout,
                                                                          std::string component) {
    using namespace boost::asio::experimental::awaitable_operators;
    const auto started = std::chrono::steady_clock::now();
    // The first to finish wins and the other is cancelled. Index 0 is the reply, index 1 the
    // timer.
    auto got = co_await (base::async::recv(reply) || base::async::sleep_for(timeout));
    if (got.index() == 1) {
        base::log::event(base::log::Level::Error, log_target,
                         "js_render recv watchdog timeout (worker pool likely deadlocked or starved)",
                         {{"component", component}, {"wait_ms", static_cast<std::uint64_t>(timeout.count())}});
        co_return std::nullopt;
    }
    auto& received = std::get<0>(got);
    if (received.is_closed()) {
        base::log::event(base::log::Level::Error, log_target,
                         "receive render result failed: receiving on a closed channel", {{"component", component}});
        co_return std::nullopt;
    }
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    base::log::event(base::log::Level::Debug, log_target, "js_render task done",
                     {{"component", component}, {"wait_ms", static_cast<std::uint64_t>(waited.count())}});
    co_return std::move(received).value();
}

boost::asio::awaitable<std::optional<TaskOutcome>> render(const JsRender& pool, TaskMeta task) {
    std::string component = task.name;
    // At least 1 ms, so a timeout of 0 does not expire at once.
    const auto wait = std::chrono::milliseconds(std::max<std::uint64_t>(pool.recv_timeout_ms(), 1));
    auto token = JsRender::task_cancel_token();
    auto [reply, receiver] = reply_channel();
    if (!pool.enqueue_task(std::move(task), std::move(reply), token)) co_return std::nullopt;
    // Cancels the task unless its answer came: after the watchdog, and when the wait itself is
    // cancelled or its frame dropped.
    struct CancelUnlessAnswered {
        // The guard's own copy of the token, used by the destructor however the frame ends.
        base::async::CancelToken token;
        bool answered = false;
        ~CancelUnlessAnswered() {
            if (!answered) token.cancel();
        }
    } guard{token};
    auto outcome = co_await recv_task_result_async(std::move(receiver), wait, std::move(component));
    // Reached after a normal return of the wait. If the wait throws, the flag stays false and the
    // destructor cancels the task; an empty outcome has the same effect.
    guard.answered = outcome.has_value();
    co_return outcome;
}

}  // namespace vantle_publish_core::js_render
