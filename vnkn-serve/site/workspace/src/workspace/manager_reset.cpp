/*
 * Puts the open workspace back to a fresh state: it stops what runs on the folder, closes the
 * session, clears the folder, reinstalls the theme, reopens and starts the preview again. The
 * reload lock covers the stretch from the stops to the reopening, and the slot lock is taken
 * briefly inside it. A failing step returns its error at once, and what earlier steps did is not
 * rolled back.
 */
#include <filesystem>

#include "base/async/await.hpp"
#include "base/json/writer.hpp"
#include "preview/export_job.hpp"
#include "vnkn_serve/log_channels.hpp"
#include "vnkn_serve/support_log.hpp"
#include "vnkn_serve/task_cancel.hpp"
#include "workspace/manager.hpp"
#include "workspace/on_pool.hpp"
#include "workspace/reset.hpp"

namespace vnkn_serve::workspace {

base::async::Task<WorkspaceResult<WorkspaceResetOut>> WorkspaceManager::reset_workspace(std::string work_dir) {
    auto& io = services_.io;
    const WorkspaceSessionGuard log_session("reset");
    auto canonical = co_await canonical_on_pool(work_dir);
    if (!canonical) co_return std::unexpected(log_reset_failure(std::move(canonical.error())));
    std::string dir = std::move(*canonical);
    {
        // Checked before anything is touched, so a wrong folder cancels no export and stops no
        // preview.
        auto slot = co_await base::async::acquire(slot_lock_);
        if (!slot_ || (*slot_)->work_dir != dir) co_return std::unexpected(log_reset_failure(not_open()));
    }

    // An export of the workspace holds the reload lock while it writes the dist folder and renders
    // from the theme: it is cancelled, and the lock is taken before anything is deleted.
    task_cancel::request_cancel(preview::kExportJobKind, dir);
    {
        auto reload = co_await base::async::acquire(reload_lock_);
        co_await preview_.stop_inner();
        co_await dist_serve_.stop_inner();
        {
            // Another request may have changed the slot during the wait for the reload lock, so it
            // is checked again. An empty slot is accepted this time: there is nothing to close,
            // and the reopening below fills it.
            auto slot = co_await base::async::acquire(slot_lock_);
            if (slot_ && (*slot_)->work_dir != dir) co_return std::unexpected(log_reset_failure(not_open()));
            if (slot_) {
                // Taken out of the slot before it is closed, so the slot does not go on naming a
                // closed session.
                SessionRef old = std::move(*slot_);
                slot_.reset();
                co_await close_session(*old);
            }
        }
        const std::filesystem::path folder(dir);  // canonical already
        auto clear = [folder] { return reset::clear_vantle_except_preserved(folder); };
        auto cleared = co_await on_pool(io, std::move(clear));
        if (!cleared) co_return std::unexpected(log_reset_failure(std::move(cleared.error())));
        auto reinstalled = co_await reset::reinstall_configured_theme(io, services_.theme_install, folder);
        if (!reinstalled) co_return std::unexpected(std::move(reinstalled.error()));
        auto reopened = co_await open(dir);
        if (!reopened) co_return std::unexpected(log_reset_failure(std::move(reopened.error())));
    }

    // Stays outside the block above because preview_start acquires the reload lock itself and
    // would otherwise wait on the permit held here.
    auto preview = co_await preview_start(dir, std::nullopt);
    if (!preview) co_return std::unexpected(log_reset_failure(std::move(preview.error())));
    std::string detail;
    // Written before the folder is moved into the answer.
    base::json::Writer(detail).begin_object().key("workDir").string(dir).end_object();
    support_log::runtime_log("ops", "workspace reset", detail);
    co_return WorkspaceResetOut{std::move(dir), std::move(*preview)};
}

}  // namespace vnkn_serve::workspace
