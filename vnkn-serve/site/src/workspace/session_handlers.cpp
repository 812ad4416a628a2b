/*
 * Serves the workspace session routes, from opening to closing, and the stream of change events.
 * The plain operations start a manager coroutine on the service's runtime and block the handler's
 * thread until it ends. The event stream differs: it needs the session only to subscribe, and then
 * lives on its receiver after the handler has returned.
 */
#include "workspace/session_handlers.hpp"

#include "base/http/broadcast_stream.hpp"
#include "base/log/log.hpp"
#include "httpd/app_state.hpp"
#include "workspace/manager.hpp"
#include "workspace/manager_run.hpp"

namespace vnkn_serve::httpd {

namespace {

// Wraps the data as one server-sent event; the blank line ends it. For {} the frame is "event:
// change", "data: {}" and an empty line. The data must hold no line break, since that would end
// the data field early.
std::string change_frame(std::string_view data) {
    std::string frame = "event: change\ndata: ";
    frame += data;
    frame += "\n\n";
    return frame;
}

}  // namespace

Answer<OkWorkspaceOpen, ErrWorkspace> workspace_open(const Call& c, git::forms::GitWorkDirForm f) {
    return run(c, c.state.workspace->open(std::move(f.work_dir)));
}

Answer<OkEmpty, ErrWorkspace> workspace_close(const Call& c, git::forms::GitWorkDirForm f) {
    // The outcome of the join is not looked at, so the route answers ok whichever way the task
    // ended.
    c.state.workspace->services().io.spawn(c.state.workspace->close(std::move(f.work_dir))).join();
    return OkEmpty{};
}

Answer<OkWorkspaceStatus, ErrWorkspace> workspace_status(const Call& c, git::forms::GitWorkDirForm f) {
    return run(c, c.state.workspace->status(std::move(f.work_dir)));
}

Answer<OkWorkspaceReload, ErrWorkspace> workspace_reload(const Call& c, git::forms::GitWorkDirForm f) {
    return run(c, c.state.workspace->reload_if_config_changed(std::move(f.work_dir)));
}

Answer<OkWorkspaceReset, ErrWorkspace> workspace_reset(const Call& c, git::forms::GitWorkDirForm f) {
    return run(c, c.state.workspace->reset_workspace(std::move(f.work_dir)));
}

Answer<OkWorkspaceMeta, ErrWorkspace> workspace_meta(const Call& c, WorkspaceMetaForm f) {
    // The folder is resolved on this thread, which would otherwise hand it to the blocking pool
    // and wait: every hand-over may have to wake a processor that went idle.
    auto canonical = workspace::canonical_work_dir(f.work_dir);
    if (!canonical) return std::move(canonical.error());
    return run(c, c.state.workspace->file_meta(std::move(*canonical), std::move(f.path)));
}

Stream<WorkspaceEventOut> workspace_events_sse(const Call& c, git::forms::GitWorkDirForm f) {
    auto session = run(c, c.state.workspace->session_for(std::move(f.work_dir)));
    if (!session) return {err_workspace(session.error())};
    // Subscribing goes through the session, so it has to come before the reset below.
    auto receiver = (*session)->events_tx.subscribe();
    session->reset();  // the stream holds only its receiver, so a closed session ends it
    auto frame = [](const workspace::WorkspaceEvent& event) { return change_frame(event.to_json()); };
    // Events lost to a slow reader cannot be sent again, so the client gets a reset event in the
    // same frame form.
    auto on_lag = [](std::uint64_t skipped) -> std::optional<std::string> {
        base::log::warn("vnkn_serve::httpd", "workspace sse lagged {} events, sending reset", skipped);
        return change_frame(event_data(reset_event()));
    };
    auto stream = std::make_shared<base::http::BroadcastBodyStream<workspace::WorkspaceEvent>>(
        std::move(receiver), std::move(frame), std::move(on_lag));
    return {base::http::Response::event_stream(std::move(stream), c.state.sse_keep_alive)};
}

}  // namespace vnkn_serve::httpd
