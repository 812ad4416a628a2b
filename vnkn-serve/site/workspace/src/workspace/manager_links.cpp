// The editor services of the workspace manager: link resolution, backlinks, link and attribute
// completion.

#include "base/text/white_space.hpp"
#include "quillo_utils/rel_path.hpp"
#include "workspace/backlinks.hpp"
#include "workspace/completion.hpp"
#include "workspace/link_resolve.hpp"
#include "workspace/manager.hpp"
#include "workspace/on_pool.hpp"

namespace vnkn_serve::workspace {

// The session is looked up first, so a folder that is not open is refused before any work is
// queued; the resolution itself runs on the pool.
base::async::Task<WorkspaceResult<link_resolve::ResolveLinkOut>> WorkspaceManager::resolve_link(
    link_resolve::ResolveLinkForm form) {
    // The folder is passed as a copy of the form's field, because the whole form is still needed
    // by the work below.
    auto session = co_await session_for(form.work_dir);
    if (!session) co_return std::unexpected(std::move(session.error()));
    // The work owns the session reference and the form, so the session stays alive while a pool
    // thread reads from it.
    auto work = [session = std::move(*session), form = std::move(form)] {
        return link_resolve::resolve_link(*session, form);
    };
    co_return co_await on_pool_or(services_.io, "resolve", std::move(work));
}

// Unlike its neighbours this one checks a field of the form itself, and hands the session and the
// runtime to the query instead of wrapping a call for the pool.
base::async::Task<WorkspaceResult<backlinks::BacklinksOut>> WorkspaceManager::backlinks(backlinks::BacklinksForm form) {
    auto session = co_await session_for(form.work_dir);
    if (!session) co_return std::unexpected(std::move(session.error()));
    // The target is a view into the form's string, so that string must stay in place until the
    // logical path is made. White space goes first, then leading slashes: " /docs/a.md " gives
    // "docs/a.md", and "/" alone gives an empty target, which is refused.
    const std::string_view target = rel_path::without_leading_slashes(base::text::trim(form.target_file));
    if (target.empty()) co_return std::unexpected(WorkspaceError{"target_file", "target_file is required"});
    co_return co_await backlinks::query_backlinks(services_.io, std::move(*session), rel_path::to_logical_path(target),
                                                  std::move(form.fragment));
}

// Follows the same path as resolve_link: session check, then a self-contained piece of work on the
// pool.
base::async::Task<WorkspaceResult<completion::CompletionLinkOut>> WorkspaceManager::completion_link(
    completion::CompletionLinkForm form) {
    auto session = co_await session_for(form.work_dir);
    if (!session) co_return std::unexpected(std::move(session.error()));
    auto work = [session = std::move(*session), form = std::move(form)] {
        return completion::completion_link(*session, form);
    };
    co_return co_await on_pool_or(services_.io, "completion", std::move(work));
}

// Shares the "completion" label with completion_link; only the function called inside the work
// differs.
base::async::Task<WorkspaceResult<completion::CompletionAttrsOut>> WorkspaceManager::completion_attrs(
    completion::CompletionAttrsForm form) {
    auto session = co_await session_for(form.work_dir);
    if (!session) co_return std::unexpected(std::move(session.error()));
    auto work = [session = std::move(*session), form = std::move(form)] {
        return completion::completion_attrs(*session, form);
    };
    co_return co_await on_pool_or(services_.io, "completion", std::move(work));
}

}  // namespace vnkn_serve::workspace
