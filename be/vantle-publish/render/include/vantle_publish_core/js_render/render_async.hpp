#pragma once
// Waiting for a render task from a coroutine, without blocking the caller's thread.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>

#include "vantle_publish_core/js_render.hpp"

namespace vantle_publish_core::js_render {

// As `JsRender::render_sync`. A caller that cancels or drops the wait cancels the task.
boost::asio::awaitable<std::optional<TaskOutcome>> render(const JsRender& pool, TaskMeta task);

// As `JsRender::recv_task_result`.
boost::asio::awaitable<std::optional<TaskOutcome>> recv_task_result_async(ReplyReceiver reply,
                                                                          std::chrono::milliseconds timeout,
                                                                          std::string component);

}  // namespace vantle_publish_core::js_render
