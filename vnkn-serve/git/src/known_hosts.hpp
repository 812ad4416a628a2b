#pragma once
// The host key check of ssh remotes against ~/.ssh/known_hosts, on the accept-new rule: a host
// listed with the key it sent passes; a host not listed is recorded with that key (the file
// replaced as a whole, ~/.ssh and the file made when missing) and passes; a listed host that
// sent another key is refused, so a swapped key is caught from the second connection on.

#include <libssh2.h>

#include <optional>
#include <string>

namespace vnkn_serve::git::known_hosts {

// None when the connection may go on, else the reason it may not:
// "the remote sent no host key",
// "the host key of {host} differs from the one in ~/.ssh/known_hosts",
// "cannot record the host key of {host} in ~/.ssh/known_hosts: {reason}".
// Without a home folder ($HOME, else the account's) nothing is checked or recorded.
std::optional<std::string> check_or_record(LIBSSH2_SESSION* session, const std::string& host, int port);

}  // namespace vnkn_serve::git::known_hosts
