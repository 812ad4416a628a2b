#include "workspace/lint_posts_handlers.hpp"

#include "httpd/app_state.hpp"
#include "workspace/manager.hpp"
#include "workspace/manager_run.hpp"

namespace vnkn_serve::httpd {

Answer<OkWorkspaceLint, ErrWorkspace> workspace_lint(const Call& c, WorkspaceLintForm f) {
    // A cached report is answered from this thread: after a long computation every hand-over to
    // another of the runtime's threads may have to wake a processor that went idle.
    auto canonical = workspace::canonical_work_dir(f.work_dir);
    if (!canonical) return std::move(canonical.error());
    auto report = c.state.workspace->cached_lint(*canonical, f.path);
    if (!report) report = run(c, c.state.workspace->lint(std::move(f.work_dir), std::move(f.path)));
    if (!*report) return std::move(report->error());
    return WrittenSuccess{ok_written_data((**report)->json)};
}

Answer<OkWorkspaceLintFix, ErrWorkspace> workspace_lint_fix(const Call& c, WorkspaceLintFixForm f) {
    vantle_publish::workspace_lint::WorkspaceLintFixRequest request{
        std::move(f.scope), std::move(f.issue_ids), std::move(f.paths), f.dry_run, std::move(f.skip_paths)};
    return run(c, c.state.workspace->lint_fix(std::move(f.work_dir), std::move(request)));
}

Answer<OkWorkspacePosts, ErrWorkspace> workspace_posts(const Call& c, workspace::posts::WorkspacePostsForm f) {
    return run(c, c.state.workspace->posts(std::move(f)));
}

}  // namespace vnkn_serve::httpd
