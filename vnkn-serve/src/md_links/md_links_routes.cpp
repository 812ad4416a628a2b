#include "md_links/md_links_routes.hpp"

#include "httpd/route_rows.hpp"
#include "md_links/envelopes.hpp"
#include "md_links/forms.hpp"

namespace vnkn_serve::httpd {

// Not built yet: each route reads its form and answers 501.
std::vector<Route> md_links_routes() {
    using namespace md::qomx_links;
    return {
        pending_post<ListLinkDestsForm, OkListLinkDests>("/md/list-link-dests", "md_list_link_dests"),
        pending_post<RewriteLinkDestsForm, OkRewriteLinkDests>("/md/rewrite-link-dests", "md_rewrite_link_dests"),
    };
}

}  // namespace vnkn_serve::httpd
