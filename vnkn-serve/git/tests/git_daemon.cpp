/*
 * Runs git daemon on a loopback port for the lifetime of one object. The constructor picks a port,
 * spawns the daemon under timeout in its own process group and polls until a connection succeeds.
 * The destructor signals that group and reaps the child, relying on group_ holding the child's
 * pid.
 */
#include "git_daemon.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace git_test {
namespace {

// A loopback port that was free a moment ago.
unsigned short free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The port stays zero from the initialiser, so bind lets the kernel choose one and getsockname
    // reads it back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

bool accepts(unsigned short port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

GitDaemon::GitDaemon(const std::filesystem::path& root) : port_(free_port()) {
    std::vector<std::string> args = {"timeout", "120", "git", "daemon", "--reuseaddr", "--listen=127.0.0.1",
                                     "--port=" + std::to_string(port_), "--base-path=" + root.string(),
                                     "--export-all", "--enable=receive-pack", root.string()};
    std::vector<char*> argv;
    // These pointers reach into args, which must stay unchanged until the spawn call returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Zero makes the child leader of a new group whose id is its own pid, so one signal can reach
    // timeout and git together.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "timeout", nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("git daemon did not start");
    group_ = pid;
    // Spawning returns before the daemon listens, so this polls up to 100 times, 50 ms apart, for
    // about five seconds.
    for (int i = 0; i < 100 && !accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

GitDaemon::~GitDaemon() {
    // A negative id addresses a whole group, and zero would signal the tests' own group.
    if (group_ <= 0) return;
    ::kill(-group_, SIGTERM);
    int status = 0;
    ::waitpid(group_, &status, 0);
}

std::string GitDaemon::url(std::string_view path) const {
    return "git://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace git_test
