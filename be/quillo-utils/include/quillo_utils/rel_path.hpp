#pragma once
// Work-dir relative paths: "/"-separated, no separator at either end or twice in a row,
// no white space at either end; the empty text is the work-dir itself.

#include <string>
#include <string_view>

namespace vnkn_serve::rel_path {

// Trims white space, turns backslashes into "/", removes "/" at both ends and reduces
// runs of "/" to one. "." and ".." segments are left in place.
std::string normalize_rel_path(std::string_view path);

// "/" followed by the normalised path; "/" alone for the work-dir itself.
std::string to_logical_path(std::string_view path);

// The text without the "/" it starts with (any number of them); nothing else changes. A view into
// `path`.
std::string_view without_leading_slashes(std::string_view path);

// The same for the "/" at both ends.
std::string_view without_outer_slashes(std::string_view path);

// The normalised name inside the normalised base.
std::string join_rel(std::string_view base, std::string_view name);

}  // namespace vnkn_serve::rel_path
