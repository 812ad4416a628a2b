/*
 * Maps each watch descriptor to a root index and a relative path, from which absolute rebuilds the
 * full path. Roots are never removed, so an index stays valid, and a folder rename rewrites the
 * stored places without touching descriptors.
 */
#include "watcher/fs_events/watch_table.hpp"

#include "vantle_publish/watcher/path_within.hpp"

namespace vantle_publish::watcher::fs_events {

namespace sfs = std::filesystem;

std::size_t WatchTable::add_root(const sfs::path& root) {
    for (std::size_t i = 0; i < roots_.size(); ++i)
        if (roots_[i] == root) return i;
    roots_.push_back(root);
    return roots_.size() - 1;
}

sfs::path WatchTable::absolute(const Watch& watch) const {
    // Joining an empty path would add a trailing slash: /w would become /w/.
    return watch.relative.empty() ? roots_[watch.root] : roots_[watch.root] / watch.relative;
}

bool WatchTable::put(int wd, Watch watch) { return watches_.emplace(wd, std::move(watch)).second; }

const WatchTable::Watch* WatchTable::find(int wd) const {
    const auto it = watches_.find(wd);
    return it == watches_.end() ? nullptr : &it->second;
}

void WatchTable::forget(int wd) { watches_.erase(wd); }

std::vector<int> WatchTable::subtree(std::size_t root, const sfs::path& relative) const {
    std::vector<int> out;
    for (const auto& [wd, watch] : watches_)
        if (watch.root == root && relative_within(watch.relative, relative)) out.push_back(wd);
    return out;
}

void WatchTable::move_subtree(std::size_t from_root, const sfs::path& from, std::size_t to_root, const sfs::path& to) {
    for (auto& [wd, watch] : watches_) {
        if (watch.root != from_root) continue;
        const auto rest = relative_within(watch.relative, from);
        if (!rest) continue;
        watch.root = to_root;
        // Moving a to x/b turns a/c into x/b/c (rest is c), while a itself has an empty rest and
        // becomes x/b without a trailing slash.
        watch.relative = rest->empty() ? to : to / *rest;
    }
}

}  // namespace vantle_publish::watcher::fs_events
