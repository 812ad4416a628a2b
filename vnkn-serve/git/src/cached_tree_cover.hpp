#pragma once
// How much of an index its stored tree cache covers, read from the index file on disk.

#include <git2.h>

#include <cstddef>
#include <optional>

#include "index_file.hpp"

namespace vnkn_serve::git::status {

// The number of index entries that no valid cached tree covers, as stored in the index file
// (all of them when the file has no tree cache). None when the file cannot be read, is of a
// version other than 2 or 3, or is not the file that `index` was loaded from.
std::optional<std::size_t> entries_outside_cached_trees(git_index* index);

// The tree id that the stored tree cache of `file` gives for the whole index, when its top tree
// is valid and covers every entry; none otherwise (no tree cache, an invalidated top tree, or
// a cache that cannot be read).
std::optional<git_oid> cached_top_tree(const IndexFile& file);

}  // namespace vnkn_serve::git::status
