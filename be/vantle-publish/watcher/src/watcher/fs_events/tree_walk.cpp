// Placing the watches of a folder tree.

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

#include "base/err/os_error.hpp"
#include "base/os/entry_type.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "watcher/fs_events/watch_state.hpp"

namespace vantle_publish::watcher::fs_events {
namespace {

namespace sfs = std::filesystem;
using base::os::UniqueFd;

// The changes every watch asks for. Changes of a child that is no longer linked (removed, or a
// temporary file without a name) are left out.
constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_EXCL_UNLINK;

// The folder went away or was replaced by a file before its watch or listing was made.
bool vanished(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP; }

base::Error watch_limit_error() {
    std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
    std::string limit;
    if (!(in >> limit)) limit = "unknown";
    return base::Error("inotify watch limit reached (fs.inotify.max_user_watches = " + limit + ")");
}

struct Entry {
    std::string name;
    bool folder;
};

// The entries of a folder, or the error number of opening it (0 and nothing when it vanished).
int list_folder(const sfs::path& folder, std::vector<Entry>& out) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return vanished(errno) ? 0 : errno;
    DIR* dir = ::fdopendir(fd.get());
    if (!dir) return errno;
    const int dir_fd = fd.release();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        out.push_back({std::string(name), base::os::entry_type(dir_fd, *entry) == DT_DIR});
    }
    ::closedir(dir);
    return 0;
}

}  // namespace

base::Result<void> WatchState::watch_root(const sfs::path& folder) {
    const WatchTable::Watch root{table_.add_root(folder), {}};
    return place_tree(root, false);
}

base::Result<void> WatchState::place_tree(const WatchTable::Watch& top, bool report_found) {
    std::vector<WatchTable::Watch> stack{top};
    for (bool is_top = true; !stack.empty(); is_top = false) {
        const WatchTable::Watch watch = std::move(stack.back());
        stack.pop_back();
        const sfs::path folder = table_.absolute(watch);
        // A root given by the caller may be a link; nothing below it is followed.
        const std::uint32_t mask = watch.relative.empty() ? kEvents : kEvents | IN_DONT_FOLLOW;
        const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), mask);
        if (wd < 0) {
            const int err = errno;
            if (err == ENOSPC) return std::unexpected(watch_limit_error());
            if (is_top && (watch.relative.empty() || !vanished(err))) return std::unexpected(base::err::os_error(err));
            if (!vanished(err))
                report(base::err::os_error(err).context("watch " + paths::path_text(folder) + " failed"));
            continue;
        }
        if (!table_.put(wd, watch)) continue;
        std::vector<Entry> entries;
        if (const int err = list_folder(folder, entries)) {
            report(base::err::os_error(err).context("watch " + paths::path_text(folder) + " failed"));
            continue;
        }
        for (const auto& entry : entries) {
            WatchTable::Watch child{watch.root, watch.relative / entry.name};
            if (report_found) emit(Category::Created, {folder / entry.name});
            if (entry.folder && !skip_(child.relative)) stack.push_back(std::move(child));
        }
    }
    return {};
}

void WatchState::unwatch_tree(const WatchTable::Watch& top) {
    for (const int wd : table_.subtree(top.root, top.relative)) {
        ::inotify_rm_watch(inotify_.get(), wd);
        table_.forget(wd);
    }
}

}  // namespace vantle_publish::watcher::fs_events
