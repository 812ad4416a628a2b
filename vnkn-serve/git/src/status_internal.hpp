#pragma once
// Status with the work-tree comparison chosen by the caller, so that tests can hold the two ways
// against each other.

#include <filesystem>

#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/records.hpp"

namespace vnkn_serve::git::status {

enum class Comparison {
    // Our parallel stat scan first; libgit2 then compares only the paths that it names.
    ScanFirst,
    // libgit2 alone compares the whole work tree.
    LibraryOnly,
};

Result<GitStatusDetailOut> status_detail(const std::filesystem::path& work_dir, Comparison comparison);
// The porcelain-like text of a status.
GitStatusOut porcelain_status(const GitStatusDetailOut& detail);

}  // namespace vnkn_serve::git::status
