#pragma once
// A loopback git remote for tests: the bare repositories under a folder served over the git://
// protocol by `git daemon` (fetch and push), stopped when it goes away.

#include <filesystem>
#include <string>
#include <string_view>

#include "support/listening_daemon.hpp"

namespace test_support {

class GitDaemon {
public:
    explicit GitDaemon(const std::filesystem::path& root);

    // "git://127.0.0.1:{port}{path}".
    std::string url(std::string_view path) const;

private:
    ListeningDaemon daemon_;
};

}  // namespace test_support
