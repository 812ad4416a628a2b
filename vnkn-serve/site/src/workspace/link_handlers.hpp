#pragma once
// The handlers of the editor's link services on the open workspace: link resolution, backlinks,
// link completion and attribute completion. Each runs one operation of the workspace manager and
// answers its record, or the manager's error in `ErrWorkspace`.

#include "envelopes/bare_records.hpp"
#include "httpd/answer.hpp"
#include "httpd/route.hpp"
#include "workspace/envelopes.hpp"
#include "workspace/forms.hpp"

namespace vnkn_serve::httpd {

Answer<OkResolveLink, ErrWorkspace> workspace_resolve_link(const Call& c, workspace::link_resolve::ResolveLinkForm f);
Answer<OkBacklinks, ErrWorkspace> workspace_backlinks(const Call& c, workspace::backlinks::BacklinksForm f);
Answer<OkCompletionLink, ErrWorkspace> workspace_completion_link(const Call& c,
                                                                 workspace::completion::CompletionLinkForm f);
Answer<OkCompletionAttrs, ErrWorkspace> workspace_completion_attrs(const Call& c,
                                                                   workspace::completion::CompletionAttrsForm f);

}  // namespace vnkn_serve::httpd
