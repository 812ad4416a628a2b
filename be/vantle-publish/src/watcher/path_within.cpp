/*
 * Compares paths purely by their components, without touching the disk, so links are not resolved
 * and ".." stays a component.
 */
#include "watcher/path_within.hpp"

#include <vector>

namespace vantle_publish::watcher {
namespace {

namespace sfs = std::filesystem;

std::vector<sfs::path> components(const sfs::path& path) {
    std::vector<sfs::path> out;
    for (const auto& part : path)
        if (!part.empty() && part != ".") out.push_back(part);
    return out;
}

}  // namespace

sfs::path clean_components(const sfs::path& path) {
    sfs::path out;
    for (const auto& part : components(path)) out /= part;
    return out;
}

std::optional<sfs::path> relative_within(const sfs::path& path, const sfs::path& folder) {
    const auto inner = components(path);
    const auto outer = components(folder);
    // A path with fewer components cannot lie inside, and this also keeps `inner[i]` in range
    // below.
    if (inner.size() < outer.size()) return std::nullopt;
    for (std::size_t i = 0; i < outer.size(); ++i)
        if (inner[i] != outer[i]) return std::nullopt;
    // For /a/b/c in /a the remainder is b/c.
    sfs::path rest;
    for (std::size_t i = outer.size(); i < inner.size(); ++i) rest /= inner[i];
    return rest;
}

}  // namespace vantle_publish::watcher
