#include "support/git_daemon.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/raw_http.hpp"
#include "support/wait_for.hpp"

namespace test_support {

GitDaemon::GitDaemon(const std::filesystem::path& root) : port_(test_support::free_port()) {
    auto started =
        base::proc::Child::spawn({.argv = {"timeout", "120", "git", "daemon", "--reuseaddr", "--listen=127.0.0.1",
                                           "--port=" + std::to_string(port_), "--base-path=" + root.string(),
                                           "--export-all", "--enable=receive-pack", root.string()}});
    if (!started) throw std::runtime_error("git daemon: " + started.error().display_chain());
    daemon_.emplace(std::move(*started));
    test_support::wait_for([&] { return test_support::RawClient(port_).connected(); });
}

std::string GitDaemon::url(std::string_view path) const {
    return "git://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace test_support
