/*
 * Joins the route rows of all the modules into one table and words the reply for routes that are
 * not available. The table is built on the first call and then shared by reference for the rest of
 * the process.
 */
#include "httpd/route_table.hpp"

#include <fmt/format.h>

#include "docx/docx_routes.hpp"
#include "envelopes/envelopes.hpp"
#include "find/find_routes.hpp"
#include "fs/fs_routes.hpp"
#include "httpd/git_routes.hpp"
#include "httpd/log_routes.hpp"
#include "httpd/service_routes.hpp"
#include "lumora/lumora_routes.hpp"
#include "md_links/md_links_routes.hpp"
#include "pdf/pdf_routes.hpp"
#include "preview/preview_routes.hpp"
#include "publish/publish_routes.hpp"
#include "quillo_config/quillo_routes.hpp"
#include "render/render_routes.hpp"
#include "theme/theme_routes.hpp"
#include "workdir/workdir_routes.hpp"
#include "workspace/workspace_routes.hpp"

namespace vnkn_serve::httpd {

const std::vector<Route>& route_table() {
    // Initialization of a local static is thread-safe, so concurrent first calls still build one
    // table. None of the row functions may call route_table(), as entering it again during
    // initialization is undefined.
    static const std::vector<Route> table = [] {
        std::vector<Route> joined;
        // Rows keep this order, and a module's routes are in the table only if its function is
        // listed here.
        for (auto rows : {service_routes, log_routes, workdir_routes, publish_routes, workspace_routes, preview_routes,
                          quillo_routes, theme_routes, file_routes, find_routes, git_routes, render_routes,
                          md_links_routes, pdf_routes, docx_routes, lumora_routes}) {
            for (Route& route : rows()) joined.push_back(std::move(route));
        }
        return joined;
    }();
    return table;
}

base::http::Response not_implemented(std::string_view route_name) {
    return err_fs(fs::FsError{"not_implemented", fmt::format("route {} is not available in this build", route_name)},
                  501);
}

}  // namespace vnkn_serve::httpd
