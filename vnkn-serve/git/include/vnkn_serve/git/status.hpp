#pragma once
// Status of the work tree and index, and staging.

#include <filesystem>
#include <string>
#include <vector>

#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/records.hpp"

namespace vnkn_serve::git::status {

Result<GitStatusDetailOut> status_detail(const std::filesystem::path& work_dir);
// Porcelain-like text built from status_detail.
Result<GitStatusOut> status(const std::filesystem::path& work_dir);

Status stage(const std::filesystem::path& work_dir, const std::vector<std::string>& paths);
Status unstage(const std::filesystem::path& work_dir, const std::vector<std::string>& paths);
// Throws away the changes of the given paths in the index and on disk.
Status discard(const std::filesystem::path& work_dir, const std::vector<std::string>& paths);

}  // namespace vnkn_serve::git::status
