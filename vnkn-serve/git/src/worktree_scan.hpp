#pragma once
// The work-tree paths that a status comparison has to look at. The index file is read from disk
// and the folders that hold tracked files are read on several threads, comparing each tracked
// file's stat data with its entry, while the caller loads the index through libgit2; libgit2
// then stats and hashes only what may have changed.

#include <git2.h>

#include <array>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git::status {

class WorktreeScan {
public:
    // Starts the scan of `repo`'s work tree against its index file, before the caller loads the
    // index (so that the index file's time it takes is never later than libgit2's). Nothing is
    // started when the scan could not judge the tree: no work tree, no readable index file, or
    // precomposed names.
    explicit WorktreeScan(const Repository& repo);
    WorktreeScan(const WorktreeScan&) = delete;
    WorktreeScan& operator=(const WorktreeScan&) = delete;
    // Stops the scan if it still runs.
    ~WorktreeScan() = default;

    // Waits for the scan. Sorted paths that may differ from the stage-0 entries of `index`:
    // tracked files whose stat data differs from their entry (mode, size, times, inode, owner)
    // or that are racily clean, tracked files not found, entries marked assume-unchanged,
    // skip-worktree or intent-to-add, submodules, names not in the index (a folder with no
    // tracked file below it as that one folder), and one tracked file of each folder that holds
    // such a name, so that libgit2 enters the folder. Every tracked file left out is unmodified
    // for libgit2's index-to-work-tree comparison. None when the scan cannot judge: `index` is not
    // the file that was scanned, it has conflicts or ignores case, a tracked folder could not
    // be read, or a path is one that libgit2's path list would not name exactly.
    std::optional<std::vector<std::string>> candidates(git_index* index);

private:
    struct Result {
        std::array<unsigned char, GIT_OID_RAWSZ> checksum{};
        std::optional<std::vector<std::string>> paths;
    };

    std::string index_path_;
    Result result_;
    std::jthread thread_;
};

}  // namespace vnkn_serve::git::status
