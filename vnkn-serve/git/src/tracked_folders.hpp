#pragma once
// The index entries grouped by the folder that holds them, for looking names up while the work
// tree is read one folder at a time.

#include <git2.h>

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vnkn_serve::git::status {

struct TrackedFile {
    std::string_view name;   // the last path component
    std::uint32_t position;  // in the index
};

// The files directly inside one folder, sorted by name.
struct TrackedFolder {
    std::vector<TrackedFile> files;
    // The index position of one entry somewhere below the folder.
    std::uint32_t entry_below = 0;

    const TrackedFile* find(std::string_view name) const;
};

// Every folder that has an entry somewhere below it, keyed by its path ("" is the top). The
// names are views into the entries' paths.
class TrackedFolders {
public:
    // `entries` as an index file holds them: sorted, so that neighbours mostly share a folder.
    explicit TrackedFolders(const std::vector<git_index_entry>& entries);

    const TrackedFolder* find(std::string_view folder) const;

private:
    TrackedFolder& add(std::string_view folder, std::uint32_t entry_below);

    std::unordered_map<std::string_view, TrackedFolder> folders_;
};

}  // namespace vnkn_serve::git::status
