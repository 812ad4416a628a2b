#pragma once
// Recording the staged state as a commit.

#include <filesystem>
#include <string>

#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git::commit {

// The new commit id (40 lower-case hex digits).
Result<std::string> commit(const std::filesystem::path& work_dir, const std::string& message);
// The same in a repository already open, whose object store the trees and the commit go to.
Result<std::string> commit(const Repository& repo, const std::string& message);

}  // namespace vnkn_serve::git::commit
