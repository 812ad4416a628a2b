/*
 * Reports the address of the running preview server and stops it. session_ is read and taken under
 * session_lock_, and an empty session_ means that no preview runs.
 */
#include "preview/preview_manager.hpp"

#include <fmt/format.h>

#include "base/async/await.hpp"
#include "preview/server_task.hpp"
#include "vnkn_serve/support_log.hpp"

namespace vnkn_serve::preview {

base::async::Task<std::optional<std::pair<std::string, std::string>>> PreviewManager::active_url() {
    auto permit = co_await base::async::acquire(session_lock_);
    if (!permit || !session_) co_return std::nullopt;
    co_return std::pair{session_->listen, session_->url};
}

base::async::Task<void> PreviewManager::stop_inner() {
    std::unique_ptr<PreviewSession> running;
    {
        auto permit = co_await base::async::acquire(session_lock_);
        // Taking the session leaves session_ empty, so a later stop returns early. The permit ends
        // with this block, so other callers need not wait for the shutdown below, while running
        // keeps the session alive until it is done.
        running = std::move(session_);
    }
    if (!running) co_return;
    support_log::append_line("ops", "preview stopped", fmt::format(R"({{"listen":"{}"}})", running->listen));
    co_await stop_server_task(running->shutdown, running->handle);
}

}  // namespace vnkn_serve::preview
