#pragma once
// The smart-HTTP transport of clone, fetch and push on libcurl: every exchange has a connect
// time-out and a stall limit, and ends within a tenth of a second once its operation is
// cancelled, also while the remote sends nothing.

#include <git2.h>

#include "vnkn_serve/git/remote.hpp"

namespace vnkn_serve::git::http_transport {

// The default limits, the stall limit taken from QUILLO_GIT_STALL_SECONDS when it is set.
remote::TransferLimits configured_limits();

// libgit2's transport callback; `param` is the operation's RemoteCallbacks. http and https
// remotes get the transport above, git:// remotes that of git_protocol_transport.hpp, ssh
// remotes that of ssh_transport.hpp, other schemes libgit2's own.
int make_transport(git_transport** out, git_remote* owner, void* param);

}  // namespace vnkn_serve::git::http_transport
