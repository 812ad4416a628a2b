#pragma once
// The paths where the index differs from HEAD's tree, for narrowing a status comparison that
// includes the staged side.

#include <git2.h>

#include <optional>
#include <string>
#include <vector>

#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git::status {

// Both names of every HEAD-to-index change, sorted, as libgit2's status compares the two
// before it pairs renames. None when HEAD has no tree, the comparison fails, or a path is one
// that a path list would not name exactly.
std::optional<std::vector<std::string>> staged_paths(const Repository& repo, git_index* index);

}  // namespace vnkn_serve::git::status
