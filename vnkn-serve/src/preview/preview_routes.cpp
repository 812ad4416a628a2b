#include "preview/preview_routes.hpp"

#include "httpd/route_rows.hpp"
#include "preview/envelopes.hpp"
#include "preview/forms.hpp"

namespace vnkn_serve::httpd {

// Not built yet: each route reads its form and answers 501.
std::vector<Route> preview_routes() {
    using namespace preview;
    return {
        pending_post<PreviewStartForm, Answer<OkPreviewStart, ErrWorkspace>>("/preview/start", "preview_start"),
        pending_post<PreviewStopForm, Answer<OkEmpty, ErrWorkspace>>("/preview/stop", "preview_stop"),
        pending_post<PreviewExportForm, Answer<OkPreviewExport, ErrWorkspace>>("/preview/export", "preview_export"),
        pending_post<PreviewExportCancelForm, Answer<OkEmpty, ErrWorkspace>>("/preview/export/cancel",
                                                                             "preview_export_cancel"),
    };
}

}  // namespace vnkn_serve::httpd
