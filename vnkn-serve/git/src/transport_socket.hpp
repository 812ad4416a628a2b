#pragma once
// Sockets of our own network transports: a connection with a time-out, and waits that end on a
// stall or a cancellation (looked at every tenth of a second). Failures set libgit2's error.

#include <chrono>
#include <string>
#include <string_view>

#include "base/os/unique_fd.hpp"
#include "vnkn_serve/git/remote.hpp"

namespace vnkn_serve::git::transport_socket {

// Sets libgit2's network error to `message`; returns `code`.
int fail(const std::string& message, int code = -1);

// 0 when `fd` is ready for `events`, else the error of a stall ("timed out: {what} for {N} s"),
// a cancellation (GIT_EUSER) or a failed poll.
int wait_for(int fd, short events, std::chrono::seconds limit, const remote::TransferLimits& limits,
             std::string_view what);

// A non-blocking connection to the first address of `host` that answers within the limit.
int connect_to(const std::string& host, const std::string& port, const remote::TransferLimits& limits,
               base::os::UniqueFd& out);

}  // namespace vnkn_serve::git::transport_socket
