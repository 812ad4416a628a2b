#pragma once
// The git:// transport of clone, fetch and push on our own sockets: the connection has a
// time-out, every wait a stall limit, and a cancelled operation ends within a tenth of a second,
// also while the remote sends nothing.

#include <git2.h>

namespace vnkn_serve::git::git_protocol_transport {

bool is_git_protocol(const char* url);

// libgit2's transport callback for git:// remotes; `param` is the operation's RemoteCallbacks.
int make_transport(git_transport** out, git_remote* owner, void* param);

}  // namespace vnkn_serve::git::git_protocol_transport
