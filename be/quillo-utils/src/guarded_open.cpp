#include "quillo_utils/guarded_open.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "base/err/os_error.hpp"

namespace vnkn_serve::fs {
namespace {

namespace sfs = std::filesystem;

// How often a guard is repeated when the tree changed between its check and the open.
constexpr int kGuardAttempts = 3;

// The errors by which an open beneath the work-dir reports a link or a way out on its path.
bool is_swapped(const std::error_code& ec) {
    return ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::cross_device_link;
}

long openat2_call(int dir_fd, const char* path, int flags, mode_t mode, std::uint64_t resolve) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = resolve;
    return ::syscall(SYS_openat2, dir_fd, path, &how, sizeof how);
}

// openat2 confined by `resolve`, repeated while the kernel asks for it; the component walk where
// the kernel has no openat2.
FdResult open_resolved(int root_fd, const sfs::path& rel, int flags, mode_t mode, std::uint64_t resolve) {
    const char* path = rel.empty() ? "." : rel.c_str();
    for (int attempt = 0; attempt < 8; ++attempt) {
        long fd = openat2_call(root_fd, path, flags, mode, resolve);
        if (fd >= 0) return UniqueFd(static_cast<int>(fd));
        if (errno == ENOSYS) return open_beneath_by_walk(root_fd, rel, flags, mode);
        if (errno != EAGAIN && errno != EINTR) return std::unexpected(base::err::errno_code(errno));
    }
    return std::unexpected(base::err::errno_code(EAGAIN));
}

FsError escaped_or_io(const std::error_code& ec) { return is_swapped(ec) ? path_escape_error() : io_error(ec); }

}  // namespace

FdResult open_beneath_by_walk(int root_fd, const sfs::path& rel, int flags, mode_t mode) {
    if (rel.empty()) {
        int fd = ::openat(root_fd, ".", flags | O_CLOEXEC, mode);
        if (fd < 0) return std::unexpected(base::err::errno_code(errno));
        return UniqueFd(fd);
    }
    UniqueFd folder;
    int at = root_fd;
    for (auto it = rel.begin(); it != rel.end();) {
        const sfs::path& name = *it;
        if (name == ".." || name == "." || name.has_root_path()) return std::unexpected(base::err::errno_code(EXDEV));
        const bool last = ++it == rel.end();
        const int step_flags = last ? flags : kFolderFlags;
        int fd = ::openat(at, name.c_str(), step_flags | O_NOFOLLOW | O_CLOEXEC, last ? mode : 0);
        if (fd < 0) {
            int err = errno;
            struct stat st{};
            // A link opened as a folder answers ENOTDIR.
            if (err == ENOTDIR && ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                err = ELOOP;
            return std::unexpected(base::err::errno_code(err));
        }
        folder.reset(fd);
        at = fd;
    }
    return folder;
}

FdResult open_beneath(int root_fd, const sfs::path& rel, int flags, mode_t mode) {
    return open_resolved(root_fd, rel, flags, mode, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS);
}

FdResult open_inside(int root_fd, const sfs::path& rel, int flags) {
    return open_resolved(root_fd, rel, flags, 0, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
}

namespace {

FdResult open_root(const sfs::path& root) {
    int fd = ::open(root.c_str(), kFolderFlags | O_CLOEXEC);
    if (fd < 0) return std::unexpected(base::err::errno_code(errno));
    return UniqueFd(fd);
}

// Opens `g`'s existing part as a folder and walks down its missing names (made through `made`,
// or answered as a folder not open when `made` is null), all but the last `keep_last` ones.
FsResult<GuardedFolder> open_folder_of(const Guarded& g, std::size_t keep_last, MadeDirs* made) {
    auto root = open_root(g.root);
    if (!root) return std::unexpected(io_error(root.error()));
    GuardedFolder out{std::move(*root), {}, {}};
    sfs::path existing = g.existing;
    std::vector<std::string> below = g.missing;
    if (below.size() < keep_last) {
        // The target itself exists: its folder is the parent of the existing part.
        if (existing.empty()) return out;  // the work-dir itself
        below.insert(below.begin(), existing.filename().string());
        existing = existing.parent_path();
    }
    if (keep_last) {
        out.name = below.back();
        below.pop_back();
    }
    auto folder = open_beneath(out.root.get(), existing, kFolderFlags);
    if (!folder) return std::unexpected(escaped_or_io(folder.error()));
    for (const std::string& name : below) {
        if (!made) return out;  // the folder is missing
        auto next = made->descend(folder->get(), name);
        if (!next) return std::unexpected(escaped_or_io(next.error()));
        *folder = std::move(*next);
    }
    out.folder = std::move(*folder);
    return out;
}

}  // namespace

FsResult<GuardedOpen> open_guarded(const sfs::path& work_dir, std::string_view rel, Guard guard, int flags) {
    std::error_code last;
    for (int attempt = 0; attempt < kGuardAttempts; ++attempt) {
        auto guarded = guard == Guard::strict ? guard_strict(work_dir, rel) : guard_lenient(work_dir, rel);
        if (!guarded) return std::unexpected(std::move(guarded.error()));
        if (!guarded->missing.empty()) return GuardedOpen{std::move(*guarded), {}};
        auto root = open_root(guarded->root);
        if (!root) return std::unexpected(io_error(root.error()));
        auto fd = open_beneath(root->get(), guarded->existing, flags);
        if (fd) return GuardedOpen{std::move(*guarded), std::move(*fd)};
        last = fd.error();
        if (last == std::errc::no_such_file_or_directory) continue;  // removed meanwhile: check again
        if (!is_swapped(last)) return std::unexpected(io_error(last));
    }
    if (last == std::errc::no_such_file_or_directory) return std::unexpected(io_error(last));
    return std::unexpected(path_escape_error());
}

FsResult<GuardedFolder> open_target_folder(const sfs::path& work_dir, std::string_view rel, MadeDirs& made,
                                           Guarded* guarded_out) {
    FsError last;
    for (int attempt = 0; attempt < kGuardAttempts; ++attempt) {
        auto guarded = guard_strict(work_dir, rel);
        if (!guarded) return std::unexpected(std::move(guarded.error()));
        auto folder = open_folder_of(*guarded, 1, &made);
        if (folder) {
            if (guarded_out) *guarded_out = std::move(*guarded);
            return folder;
        }
        last = std::move(folder.error());
        if (last != path_escape_error()) return std::unexpected(std::move(last));
    }
    return std::unexpected(std::move(last));
}

FsResult<GuardedFolder> open_entry_folder(const sfs::path& work_dir, std::string_view rel, MadeDirs* made,
                                          GuardedEntry* entry_out) {
    FsError last;
    for (int attempt = 0; attempt < kGuardAttempts; ++attempt) {
        auto entry = guard_entry(work_dir, rel);
        if (!entry) return std::unexpected(std::move(entry.error()));
        auto folder = open_folder_of(entry->folder, 0, made);
        if (folder) {
            folder->name = entry->name;
            if (entry_out) *entry_out = std::move(*entry);
            return folder;
        }
        last = std::move(folder.error());
        if (last != path_escape_error()) return std::unexpected(std::move(last));
    }
    return std::unexpected(std::move(last));
}

}  // namespace vnkn_serve::fs
