/*
 * Hands the editor's link requests to the workspace manager, moving each form whole into the
 * operation and waiting for its result.
 */
#include "workspace/link_handlers.hpp"

#include "httpd/app_state.hpp"
#include "workspace/manager_run.hpp"

namespace vnkn_serve::httpd {

// As in the other three handlers, run keeps its default here, so a client that leaves does not
// stop the operation; its result is then computed without a reader.
Answer<OkResolveLink, ErrWorkspace> workspace_resolve_link(const Call& c, workspace::link_resolve::ResolveLinkForm f) {
    return run(c, c.state.workspace->resolve_link(std::move(f)));
}

Answer<OkBacklinks, ErrWorkspace> workspace_backlinks(const Call& c, workspace::backlinks::BacklinksForm f) {
    return run(c, c.state.workspace->backlinks(std::move(f)));
}

Answer<OkCompletionLink, ErrWorkspace> workspace_completion_link(const Call& c,
                                                                 workspace::completion::CompletionLinkForm f) {
    return run(c, c.state.workspace->completion_link(std::move(f)));
}

Answer<OkCompletionAttrs, ErrWorkspace> workspace_completion_attrs(const Call& c,
                                                                   workspace::completion::CompletionAttrsForm f) {
    return run(c, c.state.workspace->completion_attrs(std::move(f)));
}

}  // namespace vnkn_serve::httpd
