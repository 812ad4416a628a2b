// The static export requests of the manager: one cancellable job per workspace, run as a task of
// its own under the reload lock.

#include <fmt/format.h>

#include "base/async/await.hpp"
#include "base/log/log.hpp"
#include "preview/run_export.hpp"
#include "vnkn_serve/task_cancel.hpp"
#include "workspace/manager.hpp"
#include "workspace/on_pool.hpp"

namespace vnkn_serve::workspace {

base::async::Task<WorkspaceResult<preview::PreviewExportOut>> WorkspaceManager::preview_export(std::string work_dir) {
    auto& io = services_.io;
    auto canonical = co_await canonical_on_pool(work_dir);
    if (!canonical) co_return std::unexpected(std::move(canonical.error()));

    // Held until the export has ended: exports, preview starts and reloads take turns. The run's
    // task holds it, not this request: a request given up lets go of its run at once, and the
    // next export must not begin its tree while the cancelled run is still in a blocking step
    // or removing its own.
    auto reload = co_await base::async::acquire(reload_lock_);
    auto reloaded = co_await reload_locked(*canonical);
    if (!reloaded) co_return std::unexpected(std::move(reloaded.error()));
    auto session = co_await session_of(std::move(*canonical));
    if (!session) co_return std::unexpected(std::move(session.error()));

    const std::string id = (*session)->work_dir;
    auto cancelled = task_cancel::try_begin(preview::kExportJobKind, id);
    if (!cancelled) co_return std::unexpected(WorkspaceError{"busy", "export already in progress"});
    // Dropped armed (this request given up) it cancels the job: the flag is set and the task
    // aborted.
    task_cancel::JobGuard guard(std::string(preview::kExportJobKind), id);
    if (services_.math_package_told) services_.math_package_told->clear();
    // The run's job ends before its lock is let go: the next export, waiting on the lock, then
    // finds no export of this workspace in progress.
    auto run = [](base::async::Runtime& rt, SessionRef s, task_cancel::CancelFlag flag,
                  std::shared_ptr<httpd::SitePorts> sites, std::string job,
                  [[maybe_unused]] base::Result<base::async::Permit> held)
        -> base::async::Task<WorkspaceResult<preview::PreviewExportOut>> {
        auto out = co_await preview::run_export(rt, s->host, std::move(flag), std::move(sites));
        task_cancel::end(preview::kExportJobKind, job);
        co_return out;
    };
    auto task = io.spawn(run(io, *session, *cancelled, site_ports_, id, std::move(reload)));
    task_cancel::set_abort(preview::kExportJobKind, id, task.abort_handle());

    auto joined = co_await base::async::join(task);
    WorkspaceResult<preview::PreviewExportOut> out;
    if (joined) {
        out = std::move(*joined);
        if (!out && out.error().code == "aborted") {
            base::log::event(base::log::Level::Info, "export_serve", "export cancelled", {});
        }
    } else if (task.state()->abort_requested()) {
        base::log::event(base::log::Level::Info, "export_serve", "export task aborted", {});
        out = std::unexpected(WorkspaceError{"aborted", "export cancelled"});
    } else {
        out = std::unexpected(WorkspaceError{"join_error", joined.error().display_chain()});
    }
    guard.disarm();
    co_return out;
}

}  // namespace vnkn_serve::workspace
