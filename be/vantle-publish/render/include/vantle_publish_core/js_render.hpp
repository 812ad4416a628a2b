#pragma once
// The script render worker pool as the publishing engine holds it: render tasks, their outcomes,
// the per-request page-data cache, and the ways to queue a task and wait for its one answer. The
// script host implements `JsRender`; pages and cards are rendered by script through it alone.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/async/cancel_token.hpp"
#include "base/async/channel.hpp"
#include "base/cache/cache.hpp"
#include "base/err/error.hpp"
#include "base/json/value.hpp"

namespace vantle_publish_core::js_render {

enum class JsRenderErrorCode { PageNotFound, RenderError };

// "PAGE_NOT_FOUND" or "RENDER_ERROR".
std::string_view code_text(JsRenderErrorCode code);
// "PageNotFound" or "RenderError".
std::string_view code_debug(JsRenderErrorCode code);

struct JsRenderFailure {
    JsRenderErrorCode code;
    std::string message;

    // "{code text}: {message}".
    std::string display() const;
    // `JsRenderFailure { code: RenderError, message: "..." }`.
    std::string debug() const;
    // Carries this record, found with `find<JsRenderFailure>()` under added context.
    base::Error to_error() const { return base::Error(display()).with_record(*this); }
    bool operator==(const JsRenderFailure&) const = default;
};

// One render task: a name beginning "dcard:" is a content card, any other a page.
struct TaskMeta {
    std::string name;
    base::json::Object data;
};

// The rendered HTML or the classified failure.
using TaskOutcome = std::expected<std::string, JsRenderFailure>;
using ReplySender = base::async::ChannelSender<TaskOutcome>;
using ReplyReceiver = base::async::ChannelReceiver<TaskOutcome>;

using PageData = std::shared_ptr<const base::json::Object>;
// Request id to the page data of a recent request: 10,000 entries, 600 s to live, 60 s idle.
using JsRenderContextCache = base::cache::Cache<std::string, PageData>;
std::shared_ptr<JsRenderContextCache> make_context_cache();

// A channel for one answer.
std::pair<ReplySender, ReplyReceiver> reply_channel();

class JsRender {
public:
    virtual ~JsRender() = default;

    // Queues the task; false when the pool is shut down or no worker is left. Never waits.
    virtual bool enqueue_task(TaskMeta task, ReplySender reply, base::async::CancelToken token) const = 0;
    // The watchdog of a caller's wait, in milliseconds.
    virtual std::uint64_t recv_timeout_ms() const = 0;
    virtual const std::shared_ptr<JsRenderContextCache>& context_cache() const = 0;
    // Cancels the pool and waits up to 5 seconds for its workers to leave.
    virtual void shutdown() = 0;

    // Queues the task and blocks the calling thread for its answer, at most the watchdog; nothing
    // when the task was not queued, the watchdog expired (the task's token is then cancelled) or
    // the task ended without an answer.
    std::optional<TaskOutcome> render_sync(TaskMeta task) const;

    // A child of the running render's token (see `current_render_cancel`), else a new token.
    static base::async::CancelToken task_cancel_token();

    // One answer from `reply` within `timeout`; logs the wait under the component's name.
    static std::optional<TaskOutcome> recv_task_result(ReplyReceiver reply, std::chrono::milliseconds timeout,
                                                       std::string_view component);
};

// The token of the render task whose body runs on the calling thread, else the token of a
// synchronous nested render set on it, else nothing.
std::optional<base::async::CancelToken> current_render_cancel();

// Makes `token` the calling thread's synchronous nested-render token while it lives.
class SyncRenderCancelScope {
public:
    explicit SyncRenderCancelScope(base::async::CancelToken token);
    ~SyncRenderCancelScope();
    SyncRenderCancelScope(const SyncRenderCancelScope&) = delete;
    SyncRenderCancelScope& operator=(const SyncRenderCancelScope&) = delete;

private:
    std::optional<base::async::CancelToken> previous_;
};

// Runs `work` with `token`, when one is given, as the calling thread's synchronous nested-render
// token; the thread's earlier token is back when it returns or throws.
template <class Work>
auto scope_sync_render_cancel(std::optional<base::async::CancelToken> token, Work&& work) {
    if (!token) return work();
    SyncRenderCancelScope scope(std::move(*token));
    return work();
}

}  // namespace vantle_publish_core::js_render
