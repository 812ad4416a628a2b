#pragma once
// The work-tree paths that a status comparison has to look at. The index file is read from disk
// and the folders that hold tracked files are read on several threads, comparing each tracked
// file's stat data with its entry, while the caller loads the index through libgit2; libgit2
// then stats and hashes only what may have changed. When the index file's own tree cache shows
// that nothing is staged, the caller need not load the index at all: the entries of the paths
// that may have changed are all that libgit2 is given, less the files whose status the scan
// settles itself (a changed size; a deletion, while nothing untracked could be its rename), so
// that libgit2 reads no folder for them.

#include <git2.h>

#include <time.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "index_file.hpp"

#include "vnkn_serve/git/repository.hpp"

namespace vnkn_serve::git::status {

// A work-tree status that the scan settles by itself, as libgit2 would give it.
struct KnownStatus {
    std::string path;  // as the index names it
    unsigned status;   // GIT_STATUS_WT_MODIFIED or GIT_STATUS_WT_DELETED
};

// What a finished scan found: every candidate path (sorted), and the same split into those only
// libgit2 can judge and those the scan settled.
struct ScannedPaths {
    std::vector<std::string> paths;
    std::vector<std::string> unknown;
    std::vector<KnownStatus> known;
};

class WorktreeScan {
public:
    // Reads `repo`'s index file and starts the scan of its work tree against it, before the caller
    // loads the index (so that the index file's time it takes is never later than libgit2's).
    // Nothing is started when the scan could not judge the tree: no work tree, no readable index
    // file, or precomposed names.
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

    // Without waiting: whether the scanned index file holds exactly the tree `head_tree`, as its
    // stored tree cache says (its top tree valid over every entry), with no conflicts and no
    // intent-to-add entries, so that nothing is staged.
    bool holds_tree(const git_oid& head_tree) const;

    struct Narrowed {
        // As `candidates` names them, but for those in `known`.
        std::vector<std::string> paths;
        // The entries of the index file among `paths` and `known`, sorted; their paths are good for as long
        // as this scan lives. An entry that is racily clean against the index file has its
        // modification time cleared, so that libgit2, comparing against an index held in memory
        // (which has no file time to judge entries by), compares its contents as it would have.
        std::vector<git_index_entry> entries;
        // Sorted by path: regular files of the same mode whose size differs from their entry's
        // (size zero aside), modified; and, when no name is untracked (so nothing can be a
        // rename), tracked files not found, deleted. What libgit2 would call them, as they are
        // found by the scan alone.
        std::vector<KnownStatus> known;
    };
    // Waits for the scan: the candidates with their entries from the index file that was scanned,
    // for a caller that compares them without loading the index. None when the scan cannot judge.
    std::optional<Narrowed> candidate_entries();
    // Whether the index file on disk is still the one that was scanned (the same checksum).
    bool index_file_unchanged() const;

private:
    std::string index_path_;
    std::shared_ptr<const IndexFile> file_;
    std::optional<git_oid> top_tree_;
    timespec index_mtime_{};
    std::optional<ScannedPaths> scanned_;
    std::jthread thread_;
};

}  // namespace vnkn_serve::git::status
