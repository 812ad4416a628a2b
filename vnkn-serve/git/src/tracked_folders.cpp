/*
 * Groups index entries by folder so that a file or folder can be looked up by name. The
 * constructor fills one map, with `add` also entering the folders above, and sorts each file list,
 * which the binary search in TrackedFolder::find relies on. Keys and names are views, so the
 * entries' path strings must outlive the object.
 */
#include "tracked_folders.hpp"

#include <algorithm>

namespace vnkn_serve::git::status {

namespace {

// "src/a/b.cpp" gives "src/a"; a path without a slash gives "", the top folder.
std::string_view parent_of(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool by_name(const TrackedFile& a, const TrackedFile& b) { return a.name < b.name; }

}  // namespace

const TrackedFile* TrackedFolder::find(std::string_view name) const {
    // by_name ignores the position, so 0 is just a filler.
    auto it = std::lower_bound(files.begin(), files.end(), TrackedFile{name, 0}, by_name);
    return it != files.end() && it->name == name ? &*it : nullptr;
}

TrackedFolders::TrackedFolders(const std::vector<git_index_entry>& entries) {
    // The top folder exists even for an empty index.
    folders_.try_emplace(std::string_view());
    std::size_t n = entries.size();
    TrackedFolder* current = nullptr;
    std::string_view current_path;
    for (std::size_t i = 0; i < n; ++i) {
        std::string_view path = entries[i].path;
        std::string_view folder = parent_of(path);
        // Neighbours mostly share their folder.
        if (!current || folder != current_path) {
            // The pointer stays good while more folders are added, as unordered_map doesn't move
            // its elements.
            current = &add(folder, static_cast<std::uint32_t>(i));
            current_path = folder;
        }
        std::string_view name = folder.empty() ? path : path.substr(folder.size() + 1);
        current->files.push_back({name, static_cast<std::uint32_t>(i)});
    }
    for (auto& [path, folder] : folders_) std::sort(folder.files.begin(), folder.files.end(), by_name);
}

const TrackedFolder* TrackedFolders::find(std::string_view folder) const {
    auto it = folders_.find(folder);
    return it == folders_.end() ? nullptr : &it->second;
}

TrackedFolder& TrackedFolders::add(std::string_view folder, std::uint32_t entry_below) {
    // A folder already present keeps its first entry_below.
    auto [it, inserted] = folders_.try_emplace(folder, TrackedFolder{{}, entry_below});
    TrackedFolder& added = it->second;
    // Each folder above it holds it, so they are tracked folders too.
    for (std::string_view up = folder; inserted && !up.empty();) {
        up = parent_of(up);
        // Stops at the first folder already known, since its parents were entered with it. With
        // only "" present, "a/b" adds "a/b" and "a".
        inserted = folders_.try_emplace(up, TrackedFolder{{}, entry_below}).second;
    }
    return added;
}

}  // namespace vnkn_serve::git::status
