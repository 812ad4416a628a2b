#include "publish/publish_routes.hpp"

#include "httpd/route_rows.hpp"
#include "publish/envelopes.hpp"
#include "publish/forms.hpp"
#include "publish/serve_handlers.hpp"

namespace vnkn_serve::httpd {

// Rows not built yet read their form and answer 501.
std::vector<Route> publish_routes() {
    using namespace publish;
    return {
        post<&publish_serve_start>("/publish/serve/start", "publish_serve_start"),
        post<&publish_serve_stop>("/publish/serve/stop", "publish_serve_stop"),
        post<&publish_serve_status>("/publish/serve/status", "publish_serve_status"),
        pending_post<push::PublishPushForm, Answer<OkPublishPush, ErrWorkspace>>("/publish/push", "publish_push"),
        pending_post<PublishWorkDirForm, Answer<OkEmpty, ErrWorkspace>>("/publish/push/cancel", "publish_push_cancel"),
        pending_post<PublishHistoryForm, Answer<OkPublishHistory, ErrWorkspace>>("/publish/history", "publish_history"),
    };
}

}  // namespace vnkn_serve::httpd
