// The lint routes' operations of the workspace manager: the report through the manager's cache,
// looked up on the caller's thread when it is cached, and the fix, which empties it.

#include "workspace/lint.hpp"
#include "workspace/manager.hpp"

namespace vnkn_serve::workspace {

// Goes through the manager's cache, which cached_lint reads too, so a report stored by this route
// can be answered there without suspending.
base::async::Task<WorkspaceResult<lint::WrittenLintReportRef>> WorkspaceManager::lint(std::string work_dir,
                                                                                      std::optional<std::string> path) {
    auto session = co_await session_for(std::move(work_dir));
    if (!session) co_return std::unexpected(std::move(session.error()));
    // The host is passed by reference, so the local session must keep its reference until the
    // awaited call has ended.
    co_return co_await lint::lint_workspace(services_.io, *(*session)->host, std::move(path), &lint_cache_);
}

// Has three outcomes: none means the caller has to go the full way through lint, an error means
// another workspace or no workspace is open, and a value is the cached answer. The folder is
// compared as plain text and must be canonical already.
std::optional<WorkspaceResult<lint::WrittenLintReportRef>> WorkspaceManager::cached_lint(
    const std::string& canonical, const std::optional<std::string>& path) {
    SessionRef session;
    {
        // This is no coroutine and cannot wait for the lock, so a slot in use counts as a miss.
        auto slot = slot_lock_.try_acquire();
        if (!slot) return std::nullopt;
        if (!slot_ || (*slot_)->work_dir != canonical)
            return WorkspaceResult<lint::WrittenLintReportRef>(std::unexpected(not_open()));
        // The copied reference keeps the session alive after the slot lock is let go, and the
        // cache is then searched without holding it.
        session = *slot_;
    }
    auto report = lint::cached_lint_report(*session->host, path, lint_cache_);
    if (!report) return std::nullopt;
    return report;
}

base::async::Task<WorkspaceResult<lint::WorkspaceLintFixOutSchema>> WorkspaceManager::lint_fix(
    std::string work_dir, vantle_publish::workspace_lint::WorkspaceLintFixRequest request) {
    auto session = co_await session_for(std::move(work_dir));
    if (!session) co_return std::unexpected(std::move(session.error()));
    co_return co_await lint::lint_fix_workspace(services_.io, *(*session)->host, std::move(request), &lint_cache_);
}

}  // namespace vnkn_serve::workspace
