#include "vnkn_serve/httpd/route_table.hpp"

#include <fmt/format.h>

#include "vnkn_serve/httpd/docx_routes.hpp"
#include "vnkn_serve/httpd/envelopes.hpp"
#include "vnkn_serve/httpd/find_routes.hpp"
#include "vnkn_serve/httpd/fs_routes.hpp"
#include "vnkn_serve/httpd/git_routes.hpp"
#include "vnkn_serve/httpd/log_routes.hpp"
#include "vnkn_serve/httpd/lumora_routes.hpp"
#include "vnkn_serve/httpd/md_links_routes.hpp"
#include "vnkn_serve/httpd/pdf_routes.hpp"
#include "vnkn_serve/httpd/preview_routes.hpp"
#include "vnkn_serve/httpd/publish_routes.hpp"
#include "vnkn_serve/httpd/quillo_routes.hpp"
#include "vnkn_serve/httpd/render_routes.hpp"
#include "vnkn_serve/httpd/service_routes.hpp"
#include "vnkn_serve/httpd/theme_routes.hpp"
#include "vnkn_serve/httpd/workdir_routes.hpp"
#include "vnkn_serve/httpd/workspace_routes.hpp"

namespace vnkn_serve::httpd {

const std::vector<Route>& route_table() {
    static const std::vector<Route> table = [] {
        std::vector<Route> joined;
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
