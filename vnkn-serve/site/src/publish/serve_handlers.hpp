#pragma once
// The handlers of the dist server routes. Each first requires `workDir` to be the open workspace;
// the server itself is the service's one, whichever workspace started it.

#include "envelopes/bare_records.hpp"
#include "httpd/answer.hpp"
#include "httpd/route.hpp"
#include "publish/envelopes.hpp"
#include "publish/forms.hpp"
#include "workspace/envelopes.hpp"

namespace vnkn_serve::httpd {

// Replaces the running dist server with one for the open workspace's dist folder. A client that
// leaves before the server is ready takes the start with it: nothing is recorded.
Answer<OkPublishServeStart, ErrWorkspace> publish_serve_start(const Call& c, publish::serve::PublishServeStartForm f);
// Stops the running dist server, if any.
Answer<OkEmpty, ErrWorkspace> publish_serve_stop(const Call& c, publish::serve::PublishServeStopForm f);
// {"running":false}, or the running server's URL, listen address and folder.
Answer<OkPublishServeStatus, ErrWorkspace> publish_serve_status(const Call& c, PublishWorkDirForm f);

}  // namespace vnkn_serve::httpd
