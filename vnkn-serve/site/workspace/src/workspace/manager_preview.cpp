/*
 * Starts and stops the preview of the open workspace. A start first brings the session up to date
 * under the reload lock, then looks it up and starts on its host; a stop needs only the session
 * check.
 */
#include "base/async/await.hpp"
#include "workspace/manager.hpp"
#include "workspace/on_pool.hpp"

namespace vnkn_serve::workspace {

base::async::Task<WorkspaceResult<preview::PreviewStartOut>> WorkspaceManager::preview_start(
    std::string work_dir, std::optional<std::string> listen) {
    auto canonical = co_await canonical_on_pool(work_dir);
    if (!canonical) co_return std::unexpected(std::move(canonical.error()));
    {
        auto reload = co_await base::async::acquire(reload_lock_);
        // The start below is the preview's only one, on whatever address it asks for.
        auto reloaded = co_await reload_locked(*canonical, false);
        if (!reloaded) co_return std::unexpected(std::move(reloaded.error()));
    }
    // Looked up only after the reload, because a reload can rebuild the session and an earlier
    // reference would then start the old host.
    auto session = co_await session_of(std::move(*canonical));
    if (!session) co_return std::unexpected(std::move(session.error()));
    co_return co_await preview_.start((*session)->host, std::move(listen));
}

base::async::Task<WorkspaceResult<void>> WorkspaceManager::preview_stop(std::string work_dir) {
    auto session = co_await session_for(std::move(work_dir));
    if (!session) co_return std::unexpected(std::move(session.error()));
    // The session served only as a check; its reference is dropped so that this request does not
    // keep the session alive while the stop is awaited.
    session->reset();
    co_await preview_.stop_inner();
    co_return WorkspaceResult<void>{};
}

}  // namespace vnkn_serve::workspace
