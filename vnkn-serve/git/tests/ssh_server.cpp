/*
 * Creates a host key and a client key, writes a config that admits that client key alone, and
 * starts sshd on loopback with it. The constructor's order matters: the keys must exist before
 * they are read and named in the config, and the config before the daemon starts. The port that
 * was finally taken is kept for building URLs.
 */
#include "ssh_server.hpp"

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "base/proc/proc.hpp"
#include "git_fixture.hpp"
#include "support/listening_daemon.hpp"

namespace git_test {
namespace fsys = std::filesystem;

namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";

// ssh-keygen also writes the public half to `file`.pub, which the constructor reads afterwards.
void make_key(const fsys::path& file) {
    auto made = base::proc::run({.argv = {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", file.string()}});
    if (!made || !made->success()) throw std::runtime_error("ssh-keygen failed for " + file.string());
}

std::string user_name() {
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr ? entry->pw_name : "root";
}

}  // namespace

bool SshServer::available() { return ::access(kSshd, X_OK) == 0; }

SshServer::SshServer(const fsys::path& state, std::uint16_t port) {
    make_key(state / "host_key");
    make_key(state / "client_key");
    client_key_ = read(state / "client_key");
    host_key_ = read(state / "host_key.pub");
    write(state / "authorized_keys", read(state / "client_key.pub"));
    write(state / "sshd_config",
          "ListenAddress 127.0.0.1\n"
          "HostKey " +
              (state / "host_key").string() +
              "\n"
              "AuthorizedKeysFile " +
              (state / "authorized_keys").string() +
              "\n"
              "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\n"
              "StrictModes no\nPidFile none\nPermitRootLogin prohibit-password\n"
              "KexAlgorithms curve25519-sha256\nPrintMotd no\nPrintLastLog no\n");
    // sshd keeps its privilege-separation root here.
    std::error_code ec;
    // Failing to create it is not an error here; whether sshd can run shows when it is started.
    fsys::create_directories("/run/sshd", ec);
    auto daemon = test_support::start_listening_daemon(
        [&](std::uint16_t tried) {
            // -D keeps sshd in the foreground, so the child held here is the daemon itself. The
            // port is an argument, so one config serves any port tried.
            return std::vector<std::string>{
                kSshd, "-D", "-e", "-f", (state / "sshd_config").string(), "-p", std::to_string(tried)};
        },
        port);
    port_ = daemon.port;
    daemon_.emplace(std::move(daemon.child));
}

std::string SshServer::url(const fsys::path& path) const {
    return "ssh://" + user_name() + "@127.0.0.1:" + std::to_string(port_) + path.string();
}

}  // namespace git_test
