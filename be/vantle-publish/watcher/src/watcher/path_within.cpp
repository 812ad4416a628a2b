/*
 * Strips folder from the front of path: a/b/c within a is b/c, and a path outside gives nullopt.
 */
#include "vantle_publish/watcher/path_within.hpp"

#include "vantle_publish/paths/lexical.hpp"

namespace vantle_publish::watcher {

std::optional<std::filesystem::path> relative_within(const std::filesystem::path& path,
                                                     const std::filesystem::path& folder) {
    if (!paths::starts_with_components(path, folder)) return std::nullopt;
    auto rest = path.lexically_relative(folder);
    // Equal paths come out as ".", turned here into the empty path that stands for the folder
    // itself.
    return rest == "." ? std::filesystem::path() : rest;
}

}  // namespace vantle_publish::watcher
