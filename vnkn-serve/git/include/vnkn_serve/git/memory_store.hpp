#pragma once
// An object store in memory in front of a repository's own: objects written through that open
// repository from then on (blobs, trees, commits) are kept in memory instead of as files in the
// repository, and can be read, walked and pushed through the same handle. They are lost when the
// handle is closed, which also frees them; another handle on the same repository never sees them.
// For repositories that are thrown away, and for objects that are only compared, never kept.

#include "vnkn_serve/git/fs_error.hpp"
#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git::repo {

// "git_error" with the library's message when the store cannot be added.
Status keep_writes_in_memory(const Repository& repo);

}  // namespace vnkn_serve::git::repo
