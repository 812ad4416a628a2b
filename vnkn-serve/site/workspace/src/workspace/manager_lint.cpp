// The lint routes' operations of the workspace manager: the report through the manager's cache,
// and the fix, which empties it.

#include "workspace/lint.hpp"
#include "workspace/manager.hpp"

namespace vnkn_serve::workspace {

base::async::Task<WorkspaceResult<lint::WrittenLintReportRef>> WorkspaceManager::lint(std::string work_dir,
                                                                                      std::optional<std::string> path) {
    auto session = co_await session_for(std::move(work_dir));
    if (!session) co_return std::unexpected(std::move(session.error()));
    co_return co_await lint::lint_workspace(services_.io, *(*session)->host, std::move(path), &lint_cache_);
}

base::async::Task<WorkspaceResult<lint::WorkspaceLintFixOutSchema>> WorkspaceManager::lint_fix(
    std::string work_dir, vantle_publish::workspace_lint::WorkspaceLintFixRequest request) {
    auto session = co_await session_for(std::move(work_dir));
    if (!session) co_return std::unexpected(std::move(session.error()));
    co_return co_await lint::lint_fix_workspace(services_.io, *(*session)->host, std::move(request), &lint_cache_);
}

}  // namespace vnkn_serve::workspace
