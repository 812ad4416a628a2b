/*
 * Translates platform watch events into file notices and queues them. The callback filters out
 * reports and events of no interest, the dispatch by category picks the kind of notice, and for
 * writes and renames a look at the disk decides between that kind and Delete. The ignore rule is
 * applied again to each path, because one event can mix ignored and watched paths. A closed queue
 * travels back as an error, which the callback logs.
 */
#include "watcher/event_handler.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "base/log/log.hpp"
#include "vantle_publish/ignore.hpp"
#include "vantle_publish/watcher/path_within.hpp"
#include "watcher/log_target.hpp"

namespace vantle_publish::watcher {
namespace {

namespace sfs = std::filesystem;
using fs_events::Category;
using fs_events::FsEvent;

// Logs and queues one notice; false when the queue is closed.
bool push(const NoticeSender& queue, FileNotify notice) {
    // Logged before the send because the next line moves the notice away.
    base::log::debug(kLogTarget, "directory changed: {}", notice.debug_text());
    return queue.try_send(std::make_shared<const FileNotify>(std::move(notice))) == base::async::SendStatus::sent;
}

// The closed queue is the cause, and the text passed in becomes the context over it.
base::Error emit_failed(std::string what) { return base::Error("notice queue closed").context(std::move(what)); }

// One notice of `kind` for each path that is not ignored.
base::Result<void> emit_each(const NoticeSender& queue, const FsEvent& event, FileNotify::Kind kind,
                             const WatchedFolders& folders, const char* failure) {
    for (const auto& path : event.paths) {
        if (folders.ignored(path)) continue;
        if (!push(queue, FileNotify::of(kind, path))) return std::unexpected(emit_failed(failure));
    }
    return {};
}

}  // namespace

bool WatchedFolders::ignored(const sfs::path& path) const {
    // The folders do not nest, so the first one that holds the path is the only one. With the
    // folder /u/.work, the path /u/.work/a.md is judged as a.md, and the hidden parent does not
    // count.
    for (const auto& folder : folders_)
        if (auto relative = relative_within(path, folder)) return ignore::notify_ignore(*relative);
    return ignore::notify_ignore(path);
}

bool needs_no_watch(const sfs::path& relative) { return ignore::notify_ignore(relative); }

base::Result<void> on_dir_changed(const NoticeSender& queue, const FsEvent& event, const WatchedFolders& folders) {
    switch (event.category) {
        case Category::Created:
            return emit_each(queue, event, FileNotify::Kind::Create, folders, "failed to emit createing event");
        case Category::Removed:
            return emit_each(queue, event, FileNotify::Kind::Delete, folders, "failed to emit removeing event");
        case Category::ModifiedData: return auto_emit(queue, event.paths, FileNotify::Kind::Update, folders);
        case Category::ModifiedMetadata: return {};
        case Category::RenamedBoth:
            // The size is tested first, so both indexes are valid when the paths are read.
            if (event.paths.size() == 2 && !folders.ignored(event.paths[0]) && !folders.ignored(event.paths[1])) {
                if (!push(queue, FileNotify::rename(event.paths[0], event.paths[1])))
                    return std::unexpected(emit_failed("failed to emit createing event"));
                return {};
            }
            // Each path is judged alone here, and auto_emit skips the ignored side itself.
            return auto_emit(queue, event.paths, FileNotify::Kind::Create, folders);
        case Category::RenamedFrom:
        case Category::RenamedTo: return auto_emit(queue, event.paths, FileNotify::Kind::Create, folders);
    }
    return {};
}

base::Result<void> auto_emit(const NoticeSender& queue, std::span<const sfs::path> paths, FileNotify::Kind kind,
                             const WatchedFolders& folders) {
    for (const auto& path : paths) {
        if (folders.ignored(path)) continue;
        struct stat st{};
        // Tells the state at the time of handling, not of the event: a file written and removed
        // before this point gives Delete, not Update. Any failure of stat counts as gone, a
        // dangling link included.
        const bool exists = ::stat(path.c_str(), &st) == 0;
        const FileNotify::Kind made = exists ? kind : FileNotify::Kind::Delete;
        if (!push(queue, FileNotify::of(made, path)))
            return std::unexpected(emit_failed(made == FileNotify::Kind::Delete ? "failed to emit deleting event"
                                                                                : "failed to emit updateing event"));
    }
    return {};
}

void WatchEventHandler::operator()(base::Result<FsEvent> event) const {
    if (!event) {
        base::log::error(kLogTarget, "{}", event.error().display_chain());
        return;
    }
    const auto& paths = event->paths;
    // all_of is true for an empty list, so without the first test an event that carries no paths
    // would be dropped unlogged.
    if (!paths.empty() && std::all_of(paths.begin(), paths.end(), [&](const auto& p) { return folders_.ignored(p); }))
        return;
    base::log::debug(kLogTarget, "got watch event: {}", fs_events::debug_text(*event));
    // The callback returns nothing, so a failure ends here in the log and later events are still
    // handled.
    if (auto handled = on_dir_changed(queue_, *event, folders_); !handled)
        base::log::error(kLogTarget, "{}", handled.error().display_report());
}

}  // namespace vantle_publish::watcher
