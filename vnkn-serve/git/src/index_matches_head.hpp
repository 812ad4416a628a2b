#pragma once
// Whether the index holds exactly the tree of HEAD, so that nothing is staged.

#include "vnkn_serve/git/handles.hpp"
#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git::status {

// True when the stage-0 entries of `index` form HEAD's tree. Uses the index's cached tree ids
// where they are valid; trees that must be built go to an in-memory object store added to the
// repository handle, never to disk. False (nothing is known) on conflicts, intent-to-add
// entries, an unborn HEAD, a stored tree cache that leaves much of the index uncovered, or any
// failure.
bool index_matches_head(const Repository& repo, git_index* index);

}  // namespace vnkn_serve::git::status
