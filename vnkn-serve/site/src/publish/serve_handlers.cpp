/*
 * Starts, stops and reports the dist server through the workspace manager. The two coroutines look
 * up the session first, so a folder without one ends in the look-up's error before the server is
 * touched.
 */
#include "publish/serve_handlers.hpp"

#include "httpd/app_state.hpp"
#include "workspace/manager_run.hpp"

namespace vnkn_serve::httpd {

namespace {

using workspace::WorkspaceManager;
using workspace::WorkspaceResult;

// The folder is taken by value so that the coroutine frame owns it across its waits. The server
// gets the session's own folder, not the spelling in the request.
base::async::Task<WorkspaceResult<publish::serve::PublishServeStartOut>> start(WorkspaceManager& manager,
                                                                               std::string work_dir) {
    auto session = co_await manager.session_for(std::move(work_dir));
    if (!session) co_return std::unexpected(std::move(session.error()));
    co_return co_await manager.dist_serve().start(manager.services().io, (*session)->work_dir);
}

base::async::Task<WorkspaceResult<bool>> stop(WorkspaceManager& manager, std::string work_dir) {
    auto session = co_await manager.session_for(std::move(work_dir));
    if (!session) co_return std::unexpected(std::move(session.error()));
    co_await manager.dist_serve().stop_inner();
    // The value carries nothing; it only gives run a result type, and publish_serve_stop answers
    // an empty record instead.
    co_return true;
}

}  // namespace

Answer<OkPublishServeStart, ErrWorkspace> publish_serve_start(const Call& c, publish::serve::PublishServeStartForm f) {
    return run(c, start(*c.state.workspace, std::move(f.work_dir)), WhenGone::Abort);
}

Answer<OkEmpty, ErrWorkspace> publish_serve_stop(const Call& c, publish::serve::PublishServeStopForm f) {
    auto stopped = run(c, stop(*c.state.workspace, std::move(f.work_dir)));
    if (!stopped) return stopped.error();
    return OkEmpty{};
}

Answer<OkPublishServeStatus, ErrWorkspace> publish_serve_status(const Call& c, PublishWorkDirForm f) {
    return run(c, c.state.workspace->publish_serve_status(std::move(f.work_dir)));
}

}  // namespace vnkn_serve::httpd
