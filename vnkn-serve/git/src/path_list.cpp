/*
 * Predicts from a path's text or an entry's mode how a libgit2 path list will match it.
 */
#include "path_list.hpp"

#include <git2.h>

namespace vnkn_serve::git::status {

bool path_list_names_exactly(std::string_view path, bool folder) {
    if (path.empty() || path.front() == '!') return false;
    if (!folder) return true;
    if (path.front() == '#' || path.back() == ' ') return false;
    // "a*b" is exact for a file, but not for a folder.
    return path.find_first_of("\\*?[\t\n\v\f\r") == std::string_view::npos;
}

bool matched_as_file(std::uint32_t mode) {
    return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE || mode == GIT_FILEMODE_LINK;
}

}  // namespace vnkn_serve::git::status
