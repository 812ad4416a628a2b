#pragma once
// A site server running as a task of the service's runtime until its stop signal fires: the
// preview server and the dist server are both stopped this way.

#include <chrono>
#include <optional>
#include <variant>

#include "base/async/channel.hpp"
#include "base/async/oneshot.hpp"
#include "base/async/runtime.hpp"
#include "base/async/task.hpp"

namespace vnkn_serve::preview {

// How long a stopped server may take to end its task before the task is aborted.
inline constexpr std::chrono::seconds kServerStopGrace{3};

// Fires `shutdown`, waits for `task` up to kServerStopGrace, then aborts it and waits for the end.
base::async::Task<void> stop_server_task(const base::async::OneShot& shutdown, base::async::TaskHandle<void>& task);

// The same for a server stopped through a channel: the value is sent and the sender dropped (none
// is sent when it is gone already).
base::async::Task<void> stop_server_task(std::optional<base::async::ChannelSender<std::monostate>>& shutdown,
                                         base::async::TaskHandle<void>& task);

}  // namespace vnkn_serve::preview
