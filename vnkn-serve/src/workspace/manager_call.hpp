#pragma once
// A handler's call of one workspace manager operation: the manager's coroutine run to its end on
// the service's runtime while the handler waits on its blocking thread.

#include <expected>
#include <utility>

#include "httpd/route.hpp"
#include "httpd/serve.hpp"
#include "workspace/manager.hpp"

namespace vnkn_serve::httpd {

// The operation's result; "workspace_stopping" with the join's chain when the runtime stops
// before the operation ends (only while the service shuts down).
template <class T>
workspace::WorkspaceResult<T> await_manager(const Call& c, base::async::Task<workspace::WorkspaceResult<T>> task) {
    auto joined = c.state.workspace->services().io.spawn(std::move(task)).join();
    if (!joined)
        return std::unexpected(workspace::WorkspaceError{"workspace_stopping", joined.error().display_chain()});
    return std::move(*joined);
}

}  // namespace vnkn_serve::httpd
