#pragma once
// How a route handler runs an operation of the service's workspace manager.

#include <utility>

#include "httpd/route.hpp"
#include "workspace/manager.hpp"

namespace vnkn_serve::httpd {

// The manager's coroutine run to its end on the service's runtime; the handler waits on its
// blocking thread. The join fails only while the service stops: "workspace_stopping".
template <class T>
workspace::WorkspaceResult<T> run_manager_task(const Call& c, base::async::Task<workspace::WorkspaceResult<T>> task) {
    auto joined = c.state.workspace->services().io.spawn(std::move(task)).join();
    if (!joined) return std::unexpected(workspace::WorkspaceError{"workspace_stopping", joined.error().display_chain()});
    return std::move(*joined);
}

}  // namespace vnkn_serve::httpd
