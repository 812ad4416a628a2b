/*
 * Supplies the publish rows for route_table: three for the dist server, two for the push and one
 * for the history, in the order in which they are mounted.
 */
#include "publish/publish_routes.hpp"

#include "httpd/route_rows.hpp"
#include "publish/envelopes.hpp"
#include "publish/forms.hpp"
#include "publish/push_handlers.hpp"
#include "publish/serve_handlers.hpp"

namespace vnkn_serve::httpd {

// Rows not built yet read their form and answer 501.
std::vector<Route> publish_routes() {
    using namespace publish;
    // The push cancel is the one row marked on_io; its handler just raises a flag and files cancel
    // requests.
    return {
        post<&publish_serve_start>("/publish/serve/start", "publish_serve_start"),
        post<&publish_serve_stop>("/publish/serve/stop", "publish_serve_stop"),
        post<&publish_serve_status>("/publish/serve/status", "publish_serve_status"),
        pending_post<push::PublishPushForm, Answer<OkPublishPush, ErrWorkspace>>("/publish/push", "publish_push"),
        on_io(post<&publish_push_cancel>("/publish/push/cancel", "publish_push_cancel")),
        post<&publish_history>("/publish/history", "publish_history"),
    };
}

}  // namespace vnkn_serve::httpd
