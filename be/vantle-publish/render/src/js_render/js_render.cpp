/*
 * The caller's side of script rendering: it queues a task, blocks until the reply or a timeout,
 * and cancels the task when no answer came. Cancellation is inherited through thread-local state,
 * so a render started inside another one gets a child of the running token.
 */
#include "vantle_publish_core/js_render.hpp"

#include <fmt/format.h>

#include "base/log/log.hpp"
#include "base/text/debug_quote.hpp"
#include "vantle_publish_core/js_render/log_target.hpp"
#include "vantle_publish_core/js_render/render_scope.hpp"

namespace vantle_publish_core::js_render {

namespace {

// Token for synchronous code that runs outside a RenderScope; empty when no SyncRenderCancelScope
// is active on this thread.
thread_local std::optional<base::async::CancelToken> sync_render_cancel;

}  // namespace

std::string_view code_text(JsRenderErrorCode code) {
    return code == JsRenderErrorCode::PageNotFound ? "PAGE_NOT_FOUND" : "RENDER_ERROR";
}

std::string_view code_debug(JsRenderErrorCode code) {
    return code == JsRenderErrorCode::PageNotFound ? "PageNotFound" : "RenderError";
}

std::string JsRenderFailure::display() const { return fmt::format("{}: {}", code_text(code), message); }

std::string JsRenderFailure::debug() const {
    return fmt::format("JsRenderFailure {{ code: {}, message: {} }}", code_debug(code),
                       base::text::debug_quote(message));
}

std::shared_ptr<JsRenderContextCache> make_context_cache() {
    return std::make_shared<JsRenderContextCache>(
        base::cache::Limits(10'000, std::chrono::seconds(600), std::chrono::seconds(60)));
}

// Room for one outcome is enough, as a task is answered once.
std::pair<ReplySender, ReplyReceiver> reply_channel() { return base::async::channel<TaskOutcome>(1); }

// A RenderScope on this thread wins over the token set by SyncRenderCancelScope.
std::optional<base::async::CancelToken> current_render_cancel() {
    if (const auto* scope = RenderScope::current()) return scope->token;
    return sync_render_cancel;
}

// The former token is kept and put back on destruction, so scopes may nest. They must end in
// reverse order on the thread that made them.
SyncRenderCancelScope::SyncRenderCancelScope(base::async::CancelToken token)
    : previous_(std::move(sync_render_cancel)) {
    sync_render_cancel = std::move(token);
}

SyncRenderCancelScope::~SyncRenderCancelScope() { sync_render_cancel = std::move(previous_); }

// As a child, the new task is cancelled along with the running render, while cancelling the task
// leaves that render alone.
base::async::CancelToken JsRender::task_cancel_token() {
    if (auto running = current_render_cancel()) return running->child();
    return base::async::CancelToken();
}

// An empty result covers both a timeout and a sender that went away without answering; just the
// log tells them apart.
std::optional<TaskOutcome> JsRender::recv_task_result(ReplyReceiver reply, std::chrono::milliseconds timeout,
                                                      std::string_view component) {
    const auto started = std::chrono::steady_clock::now();
    auto got = reply.recv_for(timeout);
    if (got.has_value()) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        base::log::event(base::log::Level::Debug, log_target, "js_render task done",
                         {{"component", component}, {"wait_ms", static_cast<std::uint64_t>(waited.count())}});
        return std::move(got).value();
    }
    if (got.is_empty()) {
        base::log::event(base::log::Level::Error, log_target,
                         "js_render recv watchdog timeout (worker pool likely deadlocked or starved)",
                         {{"component", component}, {"wait_ms", static_cast<std::uint64_t>(timeout.count())}});
        return std::nullopt;
    }
    base::log::event(base::log::Level::Error, log_target, "receive render result failed: disconnected",
                     {{"component", component}});
    return std::nullopt;
}

std::optional<TaskOutcome> JsRender::render_sync(TaskMeta task) const {
    // Copied first, because the task is moved into the queue before the name is needed for
    // logging.
    const std::string component = task.name;
    // A configured timeout of 0 becomes 1 ms.
    const auto wait = std::chrono::milliseconds(std::max<std::uint64_t>(recv_timeout_ms(), 1));
    auto token = task_cancel_token();
    auto [reply, receiver] = reply_channel();
    if (!enqueue_task(std::move(task), std::move(reply), token)) return std::nullopt;
    auto outcome = recv_task_result(std::move(receiver), wait, component);
    // Nobody will read the reply any more, so the task is told to stop instead of holding its
    // worker.
    if (!outcome) token.cancel();
    return outcome;
}

}  // namespace vantle_publish_core::js_render
