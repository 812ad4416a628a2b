#include "workspace/lint_posts_handlers.hpp"

#include "httpd/app_state.hpp"
#include "workspace/manager.hpp"
#include "workspace/manager_run.hpp"

namespace vnkn_serve::httpd {

namespace {

// The report's answer, sent as the cache keeps it.
base::http::Response answer_of(const workspace::lint::WrittenLintReportRef& report) {
    return ok_written_answer(std::shared_ptr<const std::string>(report, &report->answer));
}

}  // namespace

Answer<OkWorkspaceLint, ErrWorkspace> workspace_lint(const Call& c, WorkspaceLintForm f) {
    // A report cached while the I/O thread could not look (the cache's permit was taken) is
    // answered from this thread: after a long computation every hand-over to another of the
    // runtime's threads may have to wake a processor that went idle.
    auto canonical = workspace::canonical_work_dir(f.work_dir);
    if (!canonical) return std::move(canonical.error());
    auto report = c.state.workspace->cached_lint(*canonical, f.path);
    if (!report) report = run(c, c.state.workspace->lint(std::move(f.work_dir), std::move(f.path)));
    if (!*report) return std::move(report->error());
    return WrittenSuccess{answer_of(**report)};
}

std::optional<Answer<OkWorkspaceLint, ErrWorkspace>> workspace_lint_cached(const Call& c, WorkspaceLintForm f) {
    // Resolving the folder reads a few names' metadata, the one file-system work of a hit; a
    // failure is left to `workspace_lint`, which answers it.
    auto canonical = workspace::canonical_work_dir(f.work_dir);
    if (!canonical) return std::nullopt;
    auto report = c.state.workspace->cached_lint(*canonical, f.path);
    if (!report || !*report) return std::nullopt;
    return Answer<OkWorkspaceLint, ErrWorkspace>(WrittenSuccess{answer_of(**report)});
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
