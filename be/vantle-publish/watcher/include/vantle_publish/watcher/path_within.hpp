#pragma once
// Where a path lies relative to a folder, comparing whole components: /a/b lies inside /a, /a/bc
// does not.

#include <filesystem>
#include <optional>

namespace vantle_publish::watcher {

// The part of `path` below `folder` (empty for the folder itself), or nothing when `path` lies
// outside it.
std::optional<std::filesystem::path> relative_within(const std::filesystem::path& path,
                                                     const std::filesystem::path& folder);

}  // namespace vantle_publish::watcher
