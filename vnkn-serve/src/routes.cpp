/*
 * Joins the rows of the subsystems into one table and serves the API description from that same
 * table. description_routes only stores openapi_json as a handler, which calls route_table when a
 * request comes in, after the table is built. A row function that called route_table itself would
 * re-enter the table's initialisation.
 */
#include "routes.hpp"

#include "app_meta/service_routes.hpp"
#include "docx/docx_routes.hpp"
#include "envelopes/envelopes.hpp"
#include "find/find_routes.hpp"
#include "fs/fs_routes.hpp"
#include "git/git_routes.hpp"
#include "httpd/route_rows.hpp"
#include "log/log_routes.hpp"
#include "lumora/lumora_routes.hpp"
#include "md_links/md_links_routes.hpp"
#include "openapi/api_doc.hpp"
#include "pdf/pdf_routes.hpp"
#include "preview/preview_routes.hpp"
#include "publish/publish_routes.hpp"
#include "quillo_config/quillo_routes.hpp"
#include "render/render_routes.hpp"
#include "theme/theme_routes.hpp"
#include "workdir/workdir_routes.hpp"
#include "workspace/workspace_routes.hpp"

namespace vnkn_serve::httpd {

namespace {

// The API description, built anew for every request, on the I/O thread.
base::http::Response openapi_json(const Call&) {
    return write_response(200, false, [](base::json::Writer& w) { write(w, ApiDoc::openapi(route_table())); });
}

std::vector<Route> description_routes() {
    return {on_io(undocumented_get("/openapi.json", "openapi_json", openapi_json))};
}

}  // namespace

const std::vector<Route>& route_table() {
    // The initialiser runs once, on the first call, even when several threads make it.
    static const std::vector<Route> table = [] {
        std::vector<Route> joined;
        // This order is the mounting order, so a new subsystem's rows go where they should be
        // mounted.
        for (auto rows : {service_routes, description_routes, log_routes, workdir_routes, publish_routes,
                          workspace_routes, preview_routes, quillo_routes, theme_routes, file_routes, find_routes,
                          git_routes, render_routes, md_links_routes, pdf_routes, docx_routes, lumora_routes}) {
            // The rows are moved out of a temporary vector, which lives until the loop ends.
            for (Route& route : rows()) joined.push_back(std::move(route));
        }
        return joined;
    }();
    return table;
}

}  // namespace vnkn_serve::httpd
