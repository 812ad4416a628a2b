#pragma once
// A route handler on the blocking pool running one coroutine of the workspace manager to its end
// on the service's runtime, while the handler's thread waits for it.

#include <utility>

#include "base/async/runtime.hpp"
#include "httpd/route.hpp"
#include "workspace/manager.hpp"

namespace vnkn_serve::httpd {

enum class WhenGone {
    Finish,  // the work goes on to its end when the client leaves
    Abort,   // a client that leaves aborts it at its next wait
};

// The coroutine's result; "workspace_stopping" when the service stops, "request_gone" when the
// client left and took the work with it.
template <class T>
workspace::WorkspaceResult<T> run_on_manager(const Call& c, base::async::Task<workspace::WorkspaceResult<T>> task,
                                             WhenGone when_gone = WhenGone::Finish) {
    auto handle = c.state.workspace->services().io.spawn(std::move(task));
    if (when_gone == WhenGone::Abort && c.on_gone) c.on_gone([abort = handle.abort_handle()] { abort.abort(); });
    auto joined = handle.join();
    if (joined) return std::move(*joined);
    if (when_gone == WhenGone::Abort && handle.state()->abort_requested())
        return std::unexpected(workspace::WorkspaceError{"request_gone", joined.error().display_chain()});
    return std::unexpected(workspace::WorkspaceError{"workspace_stopping", joined.error().display_chain()});
}

}  // namespace vnkn_serve::httpd
