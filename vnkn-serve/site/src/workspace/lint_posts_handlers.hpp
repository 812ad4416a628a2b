#pragma once
// The handlers of the lint routes and the post listing of the open workspace: each reads its form,
// runs one operation of the service's workspace manager and answers its record in its envelope.

#include <optional>

#include "httpd/answer.hpp"
#include "httpd/route.hpp"
#include "workspace/envelopes.hpp"
#include "workspace/forms.hpp"

namespace vnkn_serve::httpd {

Answer<OkWorkspaceLint, ErrWorkspace> workspace_lint(const Call& c, WorkspaceLintForm f);
// The report the lint cache holds for the open workspace, answered on the I/O thread without a
// hand-over to a thread that may be asleep, and without a copy; nothing when none is held (or the
// cache's permit is taken), so that `workspace_lint` answers, errors included.
std::optional<Answer<OkWorkspaceLint, ErrWorkspace>> workspace_lint_cached(const Call& c, WorkspaceLintForm f);
Answer<OkWorkspaceLintFix, ErrWorkspace> workspace_lint_fix(const Call& c, WorkspaceLintFixForm f);
Answer<OkWorkspacePosts, ErrWorkspace> workspace_posts(const Call& c, workspace::posts::WorkspacePostsForm f);

}  // namespace vnkn_serve::httpd
