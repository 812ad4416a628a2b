#pragma once
// The one note a lint run is narrowed to, named relative to the workspace folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/err/error.hpp"

namespace vantle_publish::lint {

struct OnlyPath {
    std::string rel;             // leading "/" removed
    std::filesystem::path path;  // the workspace folder joined with rel
};

// `only_path` joined to `work_dir` once the workspace path guard has found it inside (links
// resolved, ".." refused); the guard's message when it is not. The target need not exist.
base::Result<OnlyPath> join_only_path(const std::filesystem::path& work_dir, std::string_view only_path);

}  // namespace vantle_publish::lint
