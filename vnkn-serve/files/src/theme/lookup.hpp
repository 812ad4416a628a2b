#pragma once
// Where a workspace keeps its installed themes, and the look-up of one by name. Nothing is
// cached: every call looks at the folders again, on the calling thread.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vnkn_serve::theme {

// The folders a theme named `name` may be installed in, in the order they are searched:
// `__vantle/theme/{name}`, then `theme/{name}`, each below `work_dir`.
std::array<std::filesystem::path, 2> theme_dir_candidates(const std::filesystem::path& work_dir, std::string_view name);

// The work-dir relative path ("/" separated, invalid UTF-8 replaced) of the first candidate that
// is a folder (links followed) holding at least one entry; nothing when none is, and for a name
// that is absolute, has a ".." component or holds a NUL. Reports no errors: a candidate that
// cannot be examined is passed over.
std::optional<std::string> local_theme_rel_path(const std::filesystem::path& work_dir, std::string_view name);

}  // namespace vnkn_serve::theme
