// The post listing of the workspace manager.

#include "workspace/manager.hpp"
#include "workspace/posts.hpp"

namespace vnkn_serve::workspace {

base::async::Task<WorkspaceResult<posts::WorkspacePostsOut>> WorkspaceManager::posts(posts::WorkspacePostsForm form) {
    auto session = co_await session_for(form.work_dir);
    if (!session) co_return std::unexpected(std::move(session.error()));
    co_return posts::fetch_posts(*(*session)->host, form);
}

}  // namespace vnkn_serve::workspace
