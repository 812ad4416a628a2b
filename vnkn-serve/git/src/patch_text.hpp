#pragma once
// Printing a libgit2 diff as patch text: added, removed and context lines carry their origin
// character, every other line is its content alone; bytes decoded as lossy UTF-8.

#include <set>
#include <string>

#include "vnkn_serve/git/handles.hpp"

namespace vnkn_serve::git::patch_text {

// Returns libgit2's result code; `out` holds what was printed up to a failure.
// Lines of files whose normalised path is in `skip` are left out.
int print(git_diff* diff, std::string& out, const std::set<std::string>* skip = nullptr);

}  // namespace vnkn_serve::git::patch_text
