#pragma once
// The handlers of the workspace session routes: each reads its form, runs one operation of the
// service's workspace manager on its runtime and answers the manager's record in its envelope.

#include "vnkn_serve/git/forms.hpp"
#include "httpd/answer.hpp"
#include "envelopes/bare_records.hpp"
#include "httpd/route.hpp"
#include "workspace/envelopes.hpp"
#include "workspace/forms.hpp"

namespace vnkn_serve::httpd {

Answer<OkWorkspaceOpen, ErrWorkspace> workspace_open(const Call& c, git::forms::GitWorkDirForm f);
Answer<OkEmpty, ErrWorkspace> workspace_close(const Call& c, git::forms::GitWorkDirForm f);
Answer<OkWorkspaceStatus, ErrWorkspace> workspace_status(const Call& c, git::forms::GitWorkDirForm f);
Answer<OkWorkspaceReload, ErrWorkspace> workspace_reload(const Call& c, git::forms::GitWorkDirForm f);
// Clears what the service generated in the open workspace and sets it up again, preview included.
Answer<OkWorkspaceReset, ErrWorkspace> workspace_reset(const Call& c, git::forms::GitWorkDirForm f);
Answer<OkWorkspaceMeta, ErrWorkspace> workspace_meta(const Call& c, WorkspaceMetaForm f);

// The change events of the open workspace: "change" events with the event's JSON, one reset
// record after lost events (WARN "workspace sse lagged {} events, sending reset"), a keep-alive
// comment after `sse_keep_alive` of silence; ends when the session's channel closes. Before the
// stream: the session look-up's error.
Stream<WorkspaceEventOut> workspace_events_sse(const Call& c, git::forms::GitWorkDirForm f);

}  // namespace vnkn_serve::httpd
