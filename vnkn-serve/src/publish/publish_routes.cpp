#include "publish/publish_routes.hpp"

#include "httpd/route_rows.hpp"
#include "publish/envelopes.hpp"
#include "publish/forms.hpp"
#include "publish/push_handlers.hpp"

namespace vnkn_serve::httpd {

// The rows not built yet read their form and answer 501.
std::vector<Route> publish_routes() {
    using namespace publish;
    return {
        pending_post<serve::PublishServeStartForm, Answer<OkPublishServeStart, ErrWorkspace>>("/publish/serve/start",
                                                                                              "publish_serve_start"),
        pending_post<serve::PublishServeStopForm, Answer<OkEmpty, ErrWorkspace>>("/publish/serve/stop",
                                                                                 "publish_serve_stop"),
        pending_post<PublishWorkDirForm, Answer<OkPublishServeStatus, ErrWorkspace>>("/publish/serve/status",
                                                                                     "publish_serve_status"),
        pending_post<push::PublishPushForm, Answer<OkPublishPush, ErrWorkspace>>("/publish/push", "publish_push"),
        on_io(post<&publish_push_cancel>("/publish/push/cancel", "publish_push_cancel")),
        post<&publish_history>("/publish/history", "publish_history"),
    };
}

}  // namespace vnkn_serve::httpd
