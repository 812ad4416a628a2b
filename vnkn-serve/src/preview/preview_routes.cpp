/*
 * Supplies the preview rows that route_table joins into the service's one table, each tying a path
 * to its form and answer types or to a handler.
 */
#include "preview/preview_routes.hpp"

#include "httpd/route_rows.hpp"
#include "preview/envelopes.hpp"
#include "preview/export_handlers.hpp"
#include "preview/forms.hpp"

namespace vnkn_serve::httpd {

// The rows not built yet read their form and answer 501.
std::vector<Route> preview_routes() {
    using namespace preview;
    // Start and stop are the pending rows; export and its cancel run their handlers.
    return {
        pending_post<PreviewStartForm, Answer<OkPreviewStart, ErrWorkspace>>("/preview/start", "preview_start"),
        pending_post<PreviewStopForm, Answer<OkEmpty, ErrWorkspace>>("/preview/stop", "preview_stop"),
        post<&preview_export>("/preview/export", "preview_export"),
        post<&preview_export_cancel>("/preview/export/cancel", "preview_export_cancel"),
    };
}

}  // namespace vnkn_serve::httpd
