#pragma once
// The folders one inotify instance watches: each watch descriptor with the watched folder it
// was placed under (its root) and its path relative to that root. Used by the watcher's thread
// alone.

#include <cstddef>
#include <filesystem>
#include <unordered_map>
#include <vector>

namespace vantle_publish::watcher::fs_events {

class WatchTable {
public:
    struct Watch {
        std::size_t root;
        std::filesystem::path relative;  // empty for the root itself
    };

    // The index of a root, added when it is new.
    std::size_t add_root(const std::filesystem::path& root);
    const std::filesystem::path& root(std::size_t index) const { return roots_[index]; }
    std::filesystem::path absolute(const Watch& watch) const;

    // Lists a descriptor; false when it is listed already (a folder reached twice keeps its
    // first place).
    bool put(int wd, Watch watch);
    const Watch* find(int wd) const;
    void forget(int wd);
    std::size_t size() const { return watches_.size(); }

    // The descriptors of the folder and of every folder below it.
    std::vector<int> subtree(std::size_t root, const std::filesystem::path& relative) const;
    // The folder and everything below it now lie at `to` (a rename inside the watched folders).
    void move_subtree(std::size_t from_root, const std::filesystem::path& from, std::size_t to_root,
                      const std::filesystem::path& to);

private:
    std::vector<std::filesystem::path> roots_;
    std::unordered_map<int, Watch> watches_;
};

}  // namespace vantle_publish::watcher::fs_events
