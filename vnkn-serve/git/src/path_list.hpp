#pragma once
// What a libgit2 path list (a pathspec with fnmatch turned off) matches exactly.

#include <cstdint>
#include <string_view>

namespace vnkn_serve::git::status {

// Whether listing `path` makes libgit2 look at exactly that path. Files are matched by plain
// comparison, but libgit2 still parses every entry as a pattern to match folders and submodules
// (`folder`): it drops comments and trailing blanks, reads a leading '!' as a negation that
// hides other folders, and wildcards or escapes stop the folder match.
bool path_list_names_exactly(std::string_view path, bool folder);

// Whether libgit2 matches an entry of this mode as a file (a blob or a symbolic link).
bool matched_as_file(std::uint32_t mode);

}  // namespace vnkn_serve::git::status
