/*
 * Answers the publish-serve status, once the asked folder has passed the session check, and hands
 * out the serve manager itself by reference to a member.
 */
#include "workspace/manager.hpp"

namespace vnkn_serve::workspace {

base::async::Task<WorkspaceResult<publish::serve::PublishServeStatusOut>> WorkspaceManager::publish_serve_status(
    std::string work_dir) {
    auto session = co_await session_for(std::move(work_dir));
    if (!session) co_return std::unexpected(std::move(session.error()));
    co_return co_await dist_serve_.status();
}

publish::serve::DistServeManager& WorkspaceManager::dist_serve() { return dist_serve_; }

}  // namespace vnkn_serve::workspace
