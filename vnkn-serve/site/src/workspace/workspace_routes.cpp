/*
 * Builds the route table of the workspace: its session, change events, file metadata, posts, lint
 * and the editor's link services. A row joins a path to its handler as a template argument, and
 * wrappers around the row change how the request is run. Opening and resetting are wrapped as long
 * jobs.
 */
#include "workspace/workspace_routes.hpp"

#include "envelopes/bare_records.hpp"
#include "httpd/route_rows.hpp"
#include "vnkn_serve/git/forms.hpp"
#include "workspace/envelopes.hpp"
#include "workspace/forms.hpp"
#include "workspace/link_handlers.hpp"
#include "workspace/lint_posts_handlers.hpp"
#include "workspace/session_handlers.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> workspace_routes() {
    using namespace workspace;
    using git::forms::GitWorkDirForm;
    // The lint row carries two handlers. workspace_lint_cached is asked first and gives an answer
    // only for a report already held; when it returns nothing, for example on a cache miss or a
    // folder that cannot be resolved, workspace_lint does the work and reports errors.
    return {
        long_job(post<&workspace_open>("/workspace/open", "workspace_open")),
        post<&workspace_close>("/workspace/close", "workspace_close"),
        post<&workspace_status>("/workspace/status", "workspace_status"),
        long_job(post<&workspace_reset>("/workspace/reset", "workspace_reset")),
        post<&workspace_reload>("/workspace/reload", "workspace_reload"),
        post<&workspace_events_sse>("/workspace/events/sse", "workspace_events_sse", "SSE stream of WorkspaceEvent"),
        post<&workspace_meta>("/workspace/meta", "workspace_meta"),
        post<&workspace_posts>("/workspace/posts", "workspace_posts"),
        answered_at_once<&workspace_lint_cached>(post<&workspace_lint>("/workspace/lint", "workspace_lint")),
        post<&workspace_lint_fix>("/workspace/lint/fix", "workspace_lint_fix"),
        post<&workspace_completion_link>("/workspace/completion/link", "workspace_completion_link"),
        post<&workspace_completion_attrs>("/workspace/completion/attrs", "workspace_completion_attrs"),
        post<&workspace_resolve_link>("/workspace/link/resolve", "workspace_resolve_link"),
        post<&workspace_backlinks>("/workspace/backlinks", "workspace_backlinks"),
    };
}

}  // namespace vnkn_serve::httpd
