#pragma once
// The uncommitted changes of a work tree as one unified patch: staged first, then unstaged.

#include <filesystem>
#include <optional>
#include <string>

#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/records.hpp"

namespace vnkn_serve::git::diff {

Result<GitDiffOut> diff(const std::filesystem::path& work_dir, const std::optional<std::string>& path);

}  // namespace vnkn_serve::git::diff
