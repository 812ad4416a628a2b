/*
 * Builds the route rows of the workspace endpoints, tying each path to an operation name, a form
 * and the shape of its answer. The types come in as template arguments: the form first, then
 * Answer with the success and error envelopes, or Stream with the record of one event. The rows
 * are returned by value in a new vector, which the caller owns.
 */
#include "workspace/workspace_routes.hpp"

#include "envelopes/bare_records.hpp"
#include "httpd/route_rows.hpp"
#include "vnkn_serve/git/forms.hpp"
#include "workspace/envelopes.hpp"
#include "workspace/forms.hpp"

namespace vnkn_serve::httpd {

// Not built yet: each route reads its form and answers 501.
std::vector<Route> workspace_routes() {
    using namespace workspace;
    using git::forms::GitWorkDirForm;
    // Rows that take only workDir share GitWorkDirForm, the event stream among them; the others
    // name forms of their own, such as WorkspaceLintForm. The event row differs in two ways: its
    // type names no error envelope, and it alone passes a third argument, a text about the stream.
    // The braced list is copied into the vector, so a Route has to stay copyable.
    return {
        pending_post<GitWorkDirForm, Answer<OkWorkspaceOpen, ErrWorkspace>>("/workspace/open", "workspace_open"),
        pending_post<GitWorkDirForm, Answer<OkEmpty, ErrWorkspace>>("/workspace/close", "workspace_close"),
        pending_post<GitWorkDirForm, Answer<OkWorkspaceStatus, ErrWorkspace>>("/workspace/status", "workspace_status"),
        pending_post<GitWorkDirForm, Answer<OkWorkspaceReset, ErrWorkspace>>("/workspace/reset", "workspace_reset"),
        pending_post<GitWorkDirForm, Answer<OkWorkspaceReload, ErrWorkspace>>("/workspace/reload", "workspace_reload"),
        pending_post<GitWorkDirForm, Stream<WorkspaceEventOut>>("/workspace/events/sse", "workspace_events_sse",
                                                                "SSE stream of WorkspaceEvent"),
        pending_post<WorkspaceMetaForm, Answer<OkWorkspaceMeta, ErrWorkspace>>("/workspace/meta", "workspace_meta"),
        pending_post<posts::WorkspacePostsForm, Answer<OkWorkspacePosts, ErrWorkspace>>("/workspace/posts",
                                                                                        "workspace_posts"),
        pending_post<WorkspaceLintForm, Answer<OkWorkspaceLint, ErrWorkspace>>("/workspace/lint", "workspace_lint"),
        pending_post<WorkspaceLintFixForm, Answer<OkWorkspaceLintFix, ErrWorkspace>>("/workspace/lint/fix",
                                                                                     "workspace_lint_fix"),
        pending_post<completion::CompletionLinkForm, Answer<OkCompletionLink, ErrWorkspace>>(
            "/workspace/completion/link", "workspace_completion_link"),
        pending_post<completion::CompletionAttrsForm, Answer<OkCompletionAttrs, ErrWorkspace>>(
            "/workspace/completion/attrs", "workspace_completion_attrs"),
        pending_post<link_resolve::ResolveLinkForm, Answer<OkResolveLink, ErrWorkspace>>("/workspace/link/resolve",
                                                                                         "workspace_resolve_link"),
        pending_post<backlinks::BacklinksForm, Answer<OkBacklinks, ErrWorkspace>>("/workspace/backlinks",
                                                                                  "workspace_backlinks"),
    };
}

}  // namespace vnkn_serve::httpd
