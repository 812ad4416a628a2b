#include "preview/preview_routes.hpp"

#include "httpd/route_rows.hpp"
#include "preview/envelopes.hpp"
#include "preview/forms.hpp"
#include "preview/preview_handlers.hpp"

namespace vnkn_serve::httpd {

// Rows not built yet read their form and answer 501.
std::vector<Route> preview_routes() {
    using namespace preview;
    return {
        post<&preview_start>("/preview/start", "preview_start"),
        post<&preview_stop>("/preview/stop", "preview_stop"),
        pending_post<PreviewExportForm, Answer<OkPreviewExport, ErrWorkspace>>("/preview/export", "preview_export"),
        pending_post<PreviewExportCancelForm, Answer<OkEmpty, ErrWorkspace>>("/preview/export/cancel",
                                                                             "preview_export_cancel"),
    };
}

}  // namespace vnkn_serve::httpd
