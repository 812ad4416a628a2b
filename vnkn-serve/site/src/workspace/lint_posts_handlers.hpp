#pragma once
// The handlers of the lint routes and the post listing of the open workspace: each reads its form,
// runs one operation of the service's workspace manager and answers its record in its envelope.

#include "httpd/answer.hpp"
#include "httpd/route.hpp"
#include "workspace/envelopes.hpp"
#include "workspace/forms.hpp"

namespace vnkn_serve::httpd {

Answer<OkWorkspaceLint, ErrWorkspace> workspace_lint(const Call& c, WorkspaceLintForm f);
Answer<OkWorkspaceLintFix, ErrWorkspace> workspace_lint_fix(const Call& c, WorkspaceLintFixForm f);
Answer<OkWorkspacePosts, ErrWorkspace> workspace_posts(const Call& c, workspace::posts::WorkspacePostsForm f);

}  // namespace vnkn_serve::httpd
