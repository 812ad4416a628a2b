/*
 * Ends a server task in two steps: each overload gives its own stop signal, then both share one
 * wait that turns into an abort when the grace period runs out.
 */
#include "preview/server_task.hpp"

#include "base/async/await.hpp"
#include "base/async/timer.hpp"

namespace vnkn_serve::preview {

namespace {

base::async::Task<void> join_within_grace(base::async::TaskHandle<void>& task) {
    auto joined = base::async::join(task);
    auto ended = co_await base::async::timeout(kServerStopGrace, std::move(joined));
    if (ended) co_return;
    task.abort();
    // Joined again after the abort, so the task has ended by the time the caller goes on.
    co_await base::async::join(task);
}

}  // namespace

base::async::Task<void> stop_server_task(const base::async::OneShot& shutdown, base::async::TaskHandle<void>& task) {
    shutdown.fire();
    co_await join_within_grace(task);
}

base::async::Task<void> stop_server_task(std::optional<base::async::ChannelSender<std::monostate>>& shutdown,
                                         base::async::TaskHandle<void>& task) {
    if (shutdown) {
        std::monostate stop;
        shutdown->try_send(stop);
        // Leaves the caller's optional empty, so a second stop sends nothing.
        shutdown.reset();
    }
    co_await join_within_grace(task);
}

}  // namespace vnkn_serve::preview
