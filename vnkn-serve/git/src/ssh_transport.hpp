#pragma once
// The ssh:// transport of clone, fetch and push on libssh2 over our own socket: the connection
// has a time-out, every wait (handshake, login, data) a stall limit, and a cancelled operation
// ends within a tenth of a second, also while the remote sends nothing. A host key that differs
// from the one in ~/.ssh/known_hosts refuses the remote.

#include <git2.h>

namespace vnkn_serve::git::ssh_transport {

// ssh://, ssh+git:// and git+ssh:// URLs.
bool is_ssh(const char* url);

// libgit2's transport callback for ssh remotes; `param` is the operation's RemoteCallbacks.
int make_transport(git_transport** out, git_remote* owner, void* param);

}  // namespace vnkn_serve::git::ssh_transport
