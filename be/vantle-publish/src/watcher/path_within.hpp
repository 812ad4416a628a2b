#pragma once
// Where a path lies relative to a folder, comparing whole components: /a/b lies inside /a, /a/bc
// does not. Empty components and "." count for nothing, so /a//b/ is /a/b.

#include <filesystem>
#include <optional>

namespace vantle_publish::watcher {

// The components of `path` as a path of their own, empty and "." components left out.
std::filesystem::path clean_components(const std::filesystem::path& path);

// The part of `path` below `folder` (empty for the folder itself), or nothing when `path` lies
// outside it.
std::optional<std::filesystem::path> relative_within(const std::filesystem::path& path,
                                                     const std::filesystem::path& folder);

}  // namespace vantle_publish::watcher
