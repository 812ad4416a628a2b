/*
 * Passes the form's folder and listen value to the workspace manager; with run's default the
 * operation goes on even when the client leaves.
 */
#include "preview/preview_handlers.hpp"

#include "workspace/manager_run.hpp"

namespace vnkn_serve::httpd {

Answer<OkPreviewStart, ErrWorkspace> preview_start(const Call& c, preview::PreviewStartForm f) {
    return run(c, c.state.workspace->preview_start(std::move(f.work_dir), std::move(f.listen)));
}

Answer<OkEmpty, ErrWorkspace> preview_stop(const Call& c, preview::PreviewStopForm f) {
    return run(c, c.state.workspace->preview_stop(std::move(f.work_dir)));
}

}  // namespace vnkn_serve::httpd
