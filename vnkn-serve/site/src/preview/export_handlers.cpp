#include "preview/export_handlers.hpp"

#include "preview/preview_manager.hpp"
#include "workspace/manager.hpp"
#include "workspace/manager_run.hpp"

namespace vnkn_serve::httpd {

Answer<OkPreviewExport, ErrWorkspace> preview_export(const Call& c, preview::PreviewExportForm f) {
    // A client gone before the handler starts has its export cancelled before it begins.
    if (client_gone(c)) return workspace::WorkspaceError{"aborted", "export cancelled"};
    auto& manager = *c.state.workspace;
    auto task = manager.services().io.spawn(manager.preview_export(std::move(f.work_dir)));
    // Aborting the manager's work drops its job guard, which cancels the export and frees the
    // reload lock.
    if (c.on_gone) c.on_gone([abort = task.abort_handle()] { abort.abort(); });
    auto joined = task.join();
    if (joined) return std::move(*joined);
    // Nobody reads the answer of a request given up; the runtime stopping is the other way here.
    if (task.state()->abort_requested()) return workspace::WorkspaceError{"aborted", "export cancelled"};
    return workspace::WorkspaceError{"workspace_stopping", joined.error().display_chain()};
}

Answer<OkEmpty, ErrWorkspace> preview_export_cancel(const Call&, preview::PreviewExportCancelForm f) {
    preview::PreviewManager::export_cancel(f.work_dir);
    return OkEmpty{};
}

}  // namespace vnkn_serve::httpd
