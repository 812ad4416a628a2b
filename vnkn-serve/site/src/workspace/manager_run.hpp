#pragma once
// A handler's run of one workspace manager operation: the coroutine is run to its end on the
// service's runtime while the handler waits on its blocking thread. The join fails only while the
// service stops ("workspace_stopping" with its chain), or, for work a leaving client takes with it,
// when the client has gone ("request_gone").

#include <atomic>
#include <memory>

#include "httpd/app_state.hpp"
#include "httpd/route.hpp"
#include "workspace/manager.hpp"

namespace vnkn_serve::httpd {

enum class WhenGone {
    Finish,  // the work goes on to its end when the client leaves
    Abort,   // a client that leaves aborts it at its next wait
};

// Whether the client of `c` went away before now (false for handlers with nobody to watch). The
// watch it leaves behind only marks a flag; a watch registered later takes its place.
inline bool client_gone(const Call& c) {
    if (!c.on_gone) return false;
    auto gone = std::make_shared<std::atomic<bool>>(false);
    c.on_gone([gone] { gone->store(true); });
    return gone->load();
}

// Work a leaving client takes with it is not begun for a client already gone: "request_gone".
template <class T>
workspace::WorkspaceResult<T> run(const Call& c, base::async::Task<workspace::WorkspaceResult<T>> task,
                                  WhenGone when_gone = WhenGone::Finish) {
    if (when_gone == WhenGone::Abort && client_gone(c))
        return std::unexpected(workspace::WorkspaceError{"request_gone", "the client went away"});
    auto handle = c.state.workspace->services().io.spawn(std::move(task));
    if (when_gone == WhenGone::Abort && c.on_gone) c.on_gone([abort = handle.abort_handle()] { abort.abort(); });
    auto joined = handle.join();
    if (joined) return std::move(*joined);
    const bool gone = when_gone == WhenGone::Abort && handle.state()->abort_requested();
    return std::unexpected(
        workspace::WorkspaceError{gone ? "request_gone" : "workspace_stopping", joined.error().display_chain()});
}

}  // namespace vnkn_serve::httpd
