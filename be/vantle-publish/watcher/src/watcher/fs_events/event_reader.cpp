// Turning the records of the inotify queue into events: categories, rename pairing, and the
// watches of folders that appear, move or leave.

#include <sys/inotify.h>

#include <algorithm>
#include <unordered_map>

#include "watcher/fs_events/watch_state.hpp"

namespace vantle_publish::watcher::fs_events {

namespace sfs = std::filesystem;

WatchState::WatchState(base::os::UniqueFd inotify, FsWatcher::Callback callback, FsWatcher::SkipFolder skip)
    : inotify_(std::move(inotify)), callback_(std::move(callback)), skip_(std::move(skip)) {}

void WatchState::emit(Category category, std::vector<sfs::path> paths) {
    callback_(FsEvent{category, std::move(paths)});
}

void WatchState::report(base::Error error) { callback_(std::unexpected(std::move(error))); }

void WatchState::handle(std::span<const RawRecord> records) {
    // Where each other side lies in this read, and the last record that is not a leaving half.
    std::unordered_map<std::uint32_t, std::size_t> arrivals;
    std::size_t last_other = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if ((records[i].mask & IN_MOVED_TO) != 0) arrivals.emplace(records[i].cookie, i);
        if ((records[i].mask & IN_MOVED_FROM) == 0) last_other = i + 1;
    }
    // Halves left waiting by the read before, with no other side in this one either.
    std::erase_if(pending_, [&](const PendingHalf& half) {
        const bool partner_here = arrivals.contains(half.cookie);
        if (!partner_here) moved_out(half);
        return !partner_here;
    });
    for (std::size_t i = 0; i < records.size(); ++i) {
        const RawRecord& record = records[i];
        if ((record.mask & IN_MOVED_FROM) == 0) {
            handle_one(record);
            continue;
        }
        const auto where = table_.find(record.wd);
        if (where == nullptr) continue;
        PendingHalf half{record.cookie, {where->root, where->relative / record.name}, (record.mask & IN_ISDIR) != 0};
        // A half waits for its other side when that comes later in this read, or may come in
        // the next one (nothing but other such halves follows it); else it is alone, now.
        const auto arrival = arrivals.find(record.cookie);
        const bool trailing = i >= last_other;
        if (trailing || (arrival != arrivals.end() && arrival->second > i))
            pending_.push_back(std::move(half));
        else
            moved_out(half);
    }
}

void WatchState::flush_pending() {
    const auto halves = std::move(pending_);
    pending_.clear();
    for (const auto& half : halves) moved_out(half);
}

void WatchState::handle_one(const RawRecord& record) {
    if ((record.mask & IN_Q_OVERFLOW) != 0) {
        report(base::Error("inotify event queue overflowed"));
        return;
    }
    if ((record.mask & IN_IGNORED) != 0) {
        table_.forget(record.wd);
        return;
    }
    const WatchTable::Watch* found = table_.find(record.wd);
    if (found == nullptr) return;  // a watch taken away meanwhile
    const WatchTable::Watch watch = *found;
    if (record.name.empty()) {
        // The watched folder itself; below a root, the watch of its parent reports it.
        if (!watch.relative.empty()) return;
        if ((record.mask & IN_DELETE_SELF) != 0) emit(Category::Removed, {table_.absolute(watch)});
        if ((record.mask & IN_ATTRIB) != 0) emit(Category::ModifiedMetadata, {table_.absolute(watch)});
        return;
    }

    const bool folder = (record.mask & IN_ISDIR) != 0;
    WatchTable::Watch child{watch.root, watch.relative / record.name};
    const sfs::path path = table_.absolute(child);
    if ((record.mask & IN_CREATE) != 0) {
        emit(Category::Created, {path});
        if (folder && !skip_(child.relative))
            if (auto placed = place_tree(child, true); !placed) report(std::move(placed.error()));
    } else if ((record.mask & IN_DELETE) != 0) {
        emit(Category::Removed, {path});
    } else if ((record.mask & (IN_MODIFY | IN_CLOSE_WRITE)) != 0) {
        emit(Category::ModifiedData, {path});
    } else if ((record.mask & IN_ATTRIB) != 0) {
        emit(Category::ModifiedMetadata, {path});
    } else if ((record.mask & IN_MOVED_TO) != 0) {
        const auto from = std::find_if(pending_.begin(), pending_.end(),
                                       [&](const PendingHalf& half) { return half.cookie == record.cookie; });
        if (from == pending_.end()) {
            moved_in(child, folder);
        } else {
            const PendingHalf half = *from;
            pending_.erase(from);
            moved_both(half, child, folder);
        }
    }
}

void WatchState::moved_both(const PendingHalf& from, const WatchTable::Watch& to, bool folder) {
    emit(Category::RenamedBoth, {table_.absolute(from.where), table_.absolute(to)});
    if (!folder) return;
    if (skip_(to.relative)) {
        unwatch_tree(from.where);
    } else if (!table_.subtree(from.where.root, from.where.relative).empty()) {
        table_.move_subtree(from.where.root, from.where.relative, to.root, to.relative);
    } else if (auto placed = place_tree(to, false); !placed) {
        report(std::move(placed.error()));  // it came out of a skipped folder
    }
}

void WatchState::moved_out(const PendingHalf& from) {
    emit(Category::RenamedFrom, {table_.absolute(from.where)});
    if (from.folder) unwatch_tree(from.where);
}

void WatchState::moved_in(const WatchTable::Watch& to, bool folder) {
    emit(Category::RenamedTo, {table_.absolute(to)});
    if (folder && !skip_(to.relative))
        if (auto placed = place_tree(to, false); !placed) report(std::move(placed.error()));
}

}  // namespace vantle_publish::watcher::fs_events
