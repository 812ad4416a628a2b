/*
 * Builds the publish route table for the dist server, the push and the history. Only the push is
 * wrapped as a long job, since its request waits for the export and the push; its cancellation
 * therefore arrives as a request of its own.
 */
#include "publish/publish_routes.hpp"

#include "httpd/route_rows.hpp"
#include "publish/envelopes.hpp"
#include "publish/forms.hpp"
#include "publish/push_handlers.hpp"
#include "publish/serve_handlers.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> publish_routes() {
    using namespace publish;
    return {
        post<&publish_serve_start>("/publish/serve/start", "publish_serve_start"),
        post<&publish_serve_stop>("/publish/serve/stop", "publish_serve_stop"),
        post<&publish_serve_status>("/publish/serve/status", "publish_serve_status"),
        long_job(post<&publish_push>("/publish/push", "publish_push")),
        post<&publish_push_cancel>("/publish/push/cancel", "publish_push_cancel"),
        post<&publish_history>("/publish/history", "publish_history"),
    };
}

}  // namespace vnkn_serve::httpd
