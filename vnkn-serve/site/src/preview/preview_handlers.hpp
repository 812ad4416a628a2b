#pragma once
// The handlers of the live preview routes: each reads its form and runs the workspace manager's
// preview operation for the open workspace.

#include "envelopes/bare_records.hpp"
#include "httpd/answer.hpp"
#include "httpd/route.hpp"
#include "preview/envelopes.hpp"
#include "preview/forms.hpp"
#include "workspace/envelopes.hpp"

namespace vnkn_serve::httpd {

// Starts or restarts the preview server: its `url` and `listen`, or the manager's error.
Answer<OkPreviewStart, ErrWorkspace> preview_start(const Call& c, preview::PreviewStartForm f);
// Stops the preview server; {"ok":true} also when none runs. The session look-up's error.
Answer<OkEmpty, ErrWorkspace> preview_stop(const Call& c, preview::PreviewStopForm f);

}  // namespace vnkn_serve::httpd
