/*
 * Builds the preview route table, binding each path to its handler; start and export are wrapped
 * as long jobs, while stop and cancel stay plain rows.
 */
#include "preview/preview_routes.hpp"

#include "httpd/route_rows.hpp"
#include "preview/export_handlers.hpp"
#include "preview/preview_handlers.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> preview_routes() {
    return {
        long_job(post<&preview_start>("/preview/start", "preview_start")),
        post<&preview_stop>("/preview/stop", "preview_stop"),
        long_job(post<&preview_export>("/preview/export", "preview_export")),
        post<&preview_export_cancel>("/preview/export/cancel", "preview_export_cancel"),
    };
}

}  // namespace vnkn_serve::httpd
