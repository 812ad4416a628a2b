#pragma once
// Runs `git init` in a folder: the only program the local git operations start.

#include <filesystem>

#include "vnkn_serve/git/fs_error.hpp"

namespace vnkn_serve::git::repo {

Status run_git_init(const std::filesystem::path& dir);

}  // namespace vnkn_serve::git::repo
