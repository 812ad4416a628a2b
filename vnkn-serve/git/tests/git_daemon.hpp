#pragma once
// A loopback git remote for tests: the bare repositories under a folder served over the git://
// protocol by `git daemon` (fetch and push), stopped when it goes away or by itself after two
// minutes.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace git_test {

class GitDaemon {
public:
    explicit GitDaemon(const std::filesystem::path& root);
    ~GitDaemon();
    GitDaemon(const GitDaemon&) = delete;
    GitDaemon& operator=(const GitDaemon&) = delete;

    // "git://127.0.0.1:{port}{path}".
    std::string url(std::string_view path) const;

private:
    pid_t group_ = -1;
    unsigned short port_ = 0;
};

}  // namespace git_test
