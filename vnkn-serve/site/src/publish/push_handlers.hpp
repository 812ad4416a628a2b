#pragma once
// The handlers of the publish push routes: the push (an export first when asked), its
// cancellation, and the publish history.

#include "httpd/answer.hpp"
#include "httpd/route.hpp"
#include "publish/envelopes.hpp"
#include "publish/forms.hpp"

namespace vnkn_serve::httpd {

// Checks the session, registers the push under the canonical folder ("busy" while one runs),
// exports first when asked (or configured), then runs the push on this blocking thread. A client
// that leaves during the export cancels the request; a push that started runs to its end.
Answer<OkPublishPush, ErrWorkspace> publish_push(const Call& c, publish::push::PublishPushForm f);

// Raises the service-wide push flag, then cancels every registered push and every export.
Answer<OkEmpty, ErrWorkspace> publish_push_cancel(const Call& c, PublishWorkDirForm f);

// The rows of the workspace's publish history, newest first; any folder, open or not.
Answer<OkPublishHistory, ErrWorkspace> publish_history(const Call& c, PublishHistoryForm f);

}  // namespace vnkn_serve::httpd
