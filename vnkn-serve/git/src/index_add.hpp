#pragma once
// Adding a folder (or the whole tree) to an index, with large files deferred to LFS staging.

#include <filesystem>
#include <string>

#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/handles.hpp"
#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git::index_add {

// add_all over `pathspec`, which also takes out the entries of files gone from the work tree; with
// LFS on, files of 2 MiB or more go through LFS staging.
Status add_folder(const Repository& repo, const std::filesystem::path& work_dir, git_index* index,
                  const std::string& pathspec, bool lfs_on);

}  // namespace vnkn_serve::git::index_add
