#pragma once
// What the watcher's thread keeps: the inotify instance, the watched folders, the halves of
// renames waiting for their other side, and the callback that receives the events. Used by that
// thread alone.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/os/unique_fd.hpp"
#include "watcher/fs_events/fs_watcher.hpp"
#include "watcher/fs_events/watch_table.hpp"

namespace vantle_publish::watcher::fs_events {

// One record of the inotify queue.
struct RawRecord {
    int wd;
    std::uint32_t mask;
    std::uint32_t cookie;
    std::string name;  // empty: the watched folder itself
};

class WatchState {
public:
    WatchState(base::os::UniqueFd inotify, FsWatcher::Callback callback, FsWatcher::SkipFolder skip);

    int fd() const { return inotify_.get(); }

    // Watches a folder given by the caller and the tree below it; links below it are not followed.
    base::Result<void> watch_root(const std::filesystem::path& folder);

    // The records of one read, in order. A rename half whose other side is neither later in its
    // read nor, when only such halves follow it, in the next one, counts as a lone half.
    void handle(std::span<const RawRecord> records);
    // True while a rename half waits for its other side.
    bool has_pending() const { return !pending_.empty(); }
    // No other side came: the waiting halves count as lone halves.
    void flush_pending();

private:
    struct PendingHalf {
        std::uint32_t cookie;
        WatchTable::Watch where;
        bool folder;
    };

    void handle_one(const RawRecord& record);
    void emit(Category category, std::vector<std::filesystem::path> paths);
    void report(base::Error error);

    // Places watches on the folder and every folder below it that `skip_` lets through, depth
    // first; with `report_found`, every entry found below it is reported as created. Fails with
    // the top folder's own error (except that a top folder that vanished meanwhile is no error
    // unless it is a root) and with the watch limit; errors of folders below are reported and
    // their trees left out.
    base::Result<void> place_tree(const WatchTable::Watch& top, bool report_found);
    void unwatch_tree(const WatchTable::Watch& top);

    void moved_both(const PendingHalf& from, const WatchTable::Watch& to, bool folder);
    void moved_out(const PendingHalf& from);
    void moved_in(const WatchTable::Watch& to, bool folder);

    base::os::UniqueFd inotify_;
    FsWatcher::Callback callback_;
    FsWatcher::SkipFolder skip_;
    WatchTable table_;
    std::vector<PendingHalf> pending_;
};

}  // namespace vantle_publish::watcher::fs_events
