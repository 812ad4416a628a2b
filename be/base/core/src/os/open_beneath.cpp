/*
 * Opens paths relative to a root descriptor without letting them lead out of it. The kernel's
 * openat2 enforces this where it exists; otherwise the path is walked one component at a time,
 * each opened relative to the folder before it. Results own their descriptor and are
 * close-on-exec, while the root stays the caller's.
 */
#include "base/os/open_beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "base/err/os_error.hpp"

namespace base::os {
namespace {

namespace sfs = std::filesystem;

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
    // EAGAIN can mean that a rename or mount raced with the lookup; the bound keeps a busy tree
    // from holding the caller here forever.
    for (int attempt = 0; attempt < 8; ++attempt) {
        long fd = openat2_call(root_fd, path, flags, mode, resolve);
        if (fd >= 0) return UniqueFd(static_cast<int>(fd));
        if (errno == ENOSYS) return open_beneath_by_walk(root_fd, rel, flags, mode);
        if (errno != EAGAIN && errno != EINTR) return std::unexpected(base::err::errno_code(errno));
    }
    return std::unexpected(base::err::errno_code(EAGAIN));
}

}  // namespace

FdResult open_beneath_by_walk(int root_fd, const sfs::path& rel, int flags, mode_t mode) {
    if (rel.empty()) {
        int fd = ::openat(root_fd, ".", flags | O_CLOEXEC, mode);
        if (fd < 0) return std::unexpected(base::err::errno_code(errno));
        return UniqueFd(fd);
    }
    UniqueFd folder;
    // Borrowed: only descriptors opened by the walk go into `folder`, so the root is never closed.
    int at = root_fd;
    for (auto it = rel.begin(); it != rel.end();) {
        const sfs::path& name = *it;
        // Refuses even a ".." that would stay inside, such as a/../b, with the error openat2 gives
        // for an escape.
        if (name == ".." || name == "." || name.has_root_path()) return std::unexpected(base::err::errno_code(EXDEV));
        const bool last = ++it == rel.end();
        // For a/b/c, a and b are opened as folders; only c gets the caller's flags and mode.
        const int step_flags = last ? flags : kFolderFlags;
        int fd = ::openat(at, name.c_str(), step_flags | O_NOFOLLOW | O_CLOEXEC, last ? mode : 0);
        if (fd < 0) {
            // Saved because the fstatat below may overwrite errno.
            int err = errno;
            struct stat st{};
            // A link opened as a folder answers ENOTDIR.
            if (err == ENOTDIR && ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                err = ELOOP;
            return std::unexpected(base::err::errno_code(err));
        }
        // Closes the parent, which had to stay open until its child was opened through it.
        folder.reset(fd);
        at = fd;
    }
    return folder;
}

FdResult open_beneath(int root_fd, const sfs::path& rel, int flags, mode_t mode) {
    return open_resolved(root_fd, rel, flags, mode, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_SYMLINKS);
}

// Unlike open_beneath, lets openat2 follow symbolic links as long as they resolve below the root.
FdResult open_inside(int root_fd, const sfs::path& rel, int flags) {
    return open_resolved(root_fd, rel, flags, 0, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
}

}  // namespace base::os
