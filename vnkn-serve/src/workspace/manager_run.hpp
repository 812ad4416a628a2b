#pragma once
// A handler's run of one workspace manager operation: the coroutine is run to its end on the
// service's runtime while the handler waits on its blocking thread. The join fails only while the
// service stops ("workspace_stopping" with its chain), or, for work a leaving client takes with it,
// when the client has gone ("request_gone").

#include "httpd/route.hpp"
#include "workspace/manager.hpp"

namespace vnkn_serve::httpd {

enum class WhenGone {
    Finish,  // the work goes on to its end when the client leaves
    Abort,   // a client that leaves aborts it at its next wait
};

template <class T>
workspace::WorkspaceResult<T> run(const Call& c, base::async::Task<workspace::WorkspaceResult<T>> task,
                                  WhenGone when_gone = WhenGone::Finish) {
    auto handle = c.state.workspace->services().io.spawn(std::move(task));
    if (when_gone == WhenGone::Abort && c.on_gone) c.on_gone([abort = handle.abort_handle()] { abort.abort(); });
    auto joined = handle.join();
    if (joined) return std::move(*joined);
    const bool gone = when_gone == WhenGone::Abort && handle.state()->abort_requested();
    return std::unexpected(
        workspace::WorkspaceError{gone ? "request_gone" : "workspace_stopping", joined.error().display_chain()});
}

}  // namespace vnkn_serve::httpd
