#pragma once
// A handler's run of one workspace manager operation: the coroutine is run to its end on the
// service's runtime while the handler waits on its blocking thread. The join fails only while the
// service stops ("workspace_stopping" with its chain).

#include "httpd/route.hpp"
#include "workspace/manager.hpp"

namespace vnkn_serve::httpd {

template <class T>
workspace::WorkspaceResult<T> run(const Call& c, base::async::Task<workspace::WorkspaceResult<T>> task) {
    auto joined = c.state.workspace->services().io.spawn(std::move(task)).join();
    if (!joined)
        return std::unexpected(workspace::WorkspaceError{"workspace_stopping", joined.error().display_chain()});
    return std::move(*joined);
}

}  // namespace vnkn_serve::httpd
