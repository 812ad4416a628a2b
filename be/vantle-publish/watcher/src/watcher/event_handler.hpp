#pragma once
// From the platform watcher's events to file notices on the watcher's queue. Runs on the platform
// watcher's thread: it tests paths, asks for the metadata of changed paths and pushes onto the
// unbounded queue, which never waits.

#include <filesystem>
#include <span>
#include <vector>

#include "base/async/channel.hpp"
#include "base/err/error.hpp"
#include "vantle_publish/watcher/file_notify.hpp"
#include "watcher/fs_events/fs_event.hpp"

namespace vantle_publish::watcher {

using NoticeSender = base::async::ChannelSender<SharedNotify>;

// The folders of one watch job, none inside another; the ignore rule judges a path relative to
// the folder that holds it, so a work folder below a hidden folder is watched like any other.
class WatchedFolders {
public:
    explicit WatchedFolders(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {}

    // True when `notify_ignore` drops the path (taken as it is when it lies in none of them).
    bool ignored(const std::filesystem::path& path) const;

private:
    std::vector<std::filesystem::path> folders_;
};

// True for a folder (given relative to the watched folder holding it) whose changes the ignore
// rules all drop, so it needs no watch.
bool needs_no_watch(const std::filesystem::path& relative);

// Notices for one event, by its category: created paths give Create and removed ones Delete
// (existence not checked); written ones go through `auto_emit` with Update; metadata changes give
// nothing; a rename seen whole gives one Rename, and so does nothing else: when one side is
// ignored the other is handled alone, as a rename half is (`auto_emit` with Create), so a note
// saved through a hidden temporary file counts as changed and one moved into a hidden folder as
// gone. Ignored paths give nothing. Fails when the queue is closed: "failed to emit createing
// event" (a created path, a rename), "failed to emit removeing event" (a removed path); later
// paths of the event are then given up.
base::Result<void> on_dir_changed(const NoticeSender& queue, const fs_events::FsEvent& event,
                                  const WatchedFolders& folders);

// For each path that is not ignored: Delete when its metadata cannot be read (links followed),
// else a notice of `kind`. Fails when the queue is closed: "failed to emit deleting event" (for a
// Delete), "failed to emit updateing event" (otherwise).
base::Result<void> auto_emit(const NoticeSender& queue, std::span<const std::filesystem::path> paths,
                             FileNotify::Kind kind, const WatchedFolders& folders);

// The platform watcher's callback: logs an error report; drops, without a line, an event whose
// paths are all ignored; logs the others at debug level and hands them to `on_dir_changed`,
// logging its failure.
class WatchEventHandler {
public:
    WatchEventHandler(NoticeSender queue, WatchedFolders folders)
        : queue_(std::move(queue)), folders_(std::move(folders)) {}

    void operator()(base::Result<fs_events::FsEvent> event) const;

private:
    NoticeSender queue_;
    WatchedFolders folders_;
};

}  // namespace vantle_publish::watcher
