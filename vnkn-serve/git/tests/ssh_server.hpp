#pragma once
// A loopback ssh remote for tests: the system's sshd on a free port with its own host key,
// config and one authorized client key, running the git programs for the current user; stopped
// when it goes away.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/proc/child.hpp"

namespace git_test {

class SshServer {
public:
    // Whether this machine has an sshd to run.
    static bool available();

    // `state` holds the keys and the config; `port` 0: a free one.
    explicit SshServer(const std::filesystem::path& state, std::uint16_t port = 0);

    // "ssh://{user}@127.0.0.1:{port}{path}" (`path` absolute on this machine).
    std::string url(const std::filesystem::path& path) const;
    // The client's private key (OpenSSH format), and the host's public key line.
    const std::string& client_key() const { return client_key_; }
    const std::string& host_key() const { return host_key_; }
    std::uint16_t port() const { return port_; }

private:
    std::uint16_t port_ = 0;
    std::string client_key_;
    std::string host_key_;
    std::optional<base::proc::Child> daemon_;  // killed with its process group when it goes away
};

}  // namespace git_test
