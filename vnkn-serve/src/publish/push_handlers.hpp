#pragma once
// The handlers of the publish push routes: the push (an export first when asked), its
// cancellation, and the publish history.

#include "httpd/answer.hpp"
#include "httpd/route.hpp"
#include "publish/envelopes.hpp"
#include "publish/forms.hpp"

namespace vnkn_serve::httpd {

// Raises the service-wide push flag, then cancels every registered push and every export.
Answer<OkEmpty, ErrWorkspace> publish_push_cancel(const Call& c, PublishWorkDirForm f);

// The rows of the workspace's publish history, newest first; any folder, open or not.
Answer<OkPublishHistory, ErrWorkspace> publish_history(const Call& c, PublishHistoryForm f);

}  // namespace vnkn_serve::httpd
