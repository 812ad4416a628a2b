#pragma once
// A loopback git remote for tests: the bare repositories under a folder served over the git://
// protocol by `git daemon` (fetch and push), stopped when it goes away or by itself after two
// minutes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/proc/child.hpp"

namespace test_support {

class GitDaemon {
public:
    explicit GitDaemon(const std::filesystem::path& root);

    // "git://127.0.0.1:{port}{path}".
    std::string url(std::string_view path) const;

private:
    std::uint16_t port_ = 0;
    std::optional<base::proc::Child> daemon_;  // killed with its process group when it goes away
};

}  // namespace test_support
