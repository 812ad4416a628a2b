#pragma once
// Recursive watching of folder trees over inotify. The watcher reports each change, or an error
// report, to one callback on a thread of its own, named "fs-watcher", one at a time and in the
// order the kernel reported them:
// - a watch per folder, links never followed below a watched folder; folders that `SkipFolder`
//   names get none, so changes inside them cost nothing and are never reported (the change of
//   the folder's own name still is);
// - a folder that appears is watched first, then listed, and what it already holds is reported as
//   created, so a tree made at once is reported whole;
// - a rename inside the watched folders is one event with both paths; a half whose other side
//   lies outside (or in a skipped folder) is reported alone once the next read of the queue shows
//   no other side;
// - changes of files that have no name yet (temporary files made with O_TMPFILE) and of files
//   already removed are not reported;
// - error reports: an overflowing event queue ("inotify event queue overflowed"), a folder below
//   a watched folder that cannot be watched or listed ("watch {} failed" over the cause), the
//   watch limit ("inotify watch limit reached (fs.inotify.max_user_watches = N)").
// Once the watcher is destroyed no callback runs any more.

#include <filesystem>
#include <functional>
#include <memory>

#include "base/err/error.hpp"
#include "watcher/fs_events/fs_event.hpp"

namespace vantle_publish::watcher::fs_events {

class FsWatcher {
public:
    // Runs on the watcher's thread; must not throw, nor destroy the watcher or call `watch`.
    using Callback = std::function<void(base::Result<FsEvent>)>;
    // Given a folder's path relative to the watched folder it lies in; true: no watch for it.
    using SkipFolder = std::function<bool(const std::filesystem::path& relative)>;

    // Fails with the system's error when no inotify instance can be had (the instance limit).
    static base::Result<std::unique_ptr<FsWatcher>> create(Callback callback, SkipFolder skip);
    ~FsWatcher();
    FsWatcher(const FsWatcher&) = delete;
    FsWatcher& operator=(const FsWatcher&) = delete;

    // Watches `folder` (a link there is followed) and the tree below it; returns once every watch
    // is placed. Fails with the folder's own error ("No such file or directory (os error 2)",
    // "Not a directory (os error 20)") or the watch limit. Folders given must not lie inside one
    // another.
    base::Result<void> watch(const std::filesystem::path& folder);

private:
    struct Shared;
    explicit FsWatcher(std::unique_ptr<Shared> shared);
    std::unique_ptr<Shared> shared_;
};

}  // namespace vantle_publish::watcher::fs_events
