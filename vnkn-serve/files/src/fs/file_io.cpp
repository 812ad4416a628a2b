/*
 * Shared helpers of the file operations: opening a guarded path together with its `stat`, looking
 * at a path with or without following links, and shaping the errors and names that go to the
 * client.
 */
#include "fs/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/err/os_error.hpp"
#include "base/text/utf8.hpp"

namespace vnkn_serve::fs::detail {

// Reads `errno`, so it must run right after the failed call, before another one overwrites it.
std::error_code last_error() { return base::err::errno_code(errno); }

bool stat_follow(const std::filesystem::path& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0; }
// A dangling symbolic link gives true here and false in `stat_follow`.
bool stat_entry(const std::filesystem::path& p, struct stat& st) { return ::lstat(p.c_str(), &st) == 0; }

// Without O_NONBLOCK, opening a FIFO for reading would wait for a writer; O_NOCTTY keeps a
// terminal device from becoming the process's controlling terminal.
FsResult<OpenTarget> open_target(const std::filesystem::path& work_dir, std::string_view rel, Guard guard, int flags) {
    // O_PATH takes no other flags.
    if (!(flags & O_PATH)) flags |= O_NONBLOCK | O_NOCTTY;
    auto opened = open_guarded(work_dir, rel, guard, flags);
    if (!opened) return std::unexpected(std::move(opened.error()));
    OpenTarget out{std::move(opened->guarded), std::move(opened->fd), {}};
    // Taken from the open descriptor, not the path, so it describes the very file opened; without
    // a descriptor `st` stays zeroed.
    if (out.fd && ::fstat(out.fd.get(), &out.st) != 0) return std::unexpected(io(last_error()));
    return out;
}

std::string display(const std::filesystem::path& p) { return base::text::from_utf8_lossy(p.native()); }

std::string file_name_text(const std::filesystem::path& p) {
    return base::text::from_utf8_lossy(p.filename().native());
}

FsError io(const std::error_code& ec) { return io_error(ec); }
FsError io_text(std::string message) { return FsError{std::string(fs_code::io), std::move(message)}; }
FsError not_found(std::string_view rel) {
    return FsError{std::string(fs_code::not_found), std::string(rel) + " not found"};
}
FsError already_exists(std::string_view rel) {
    return FsError{std::string(fs_code::exists), std::string(rel) + " already exists"};
}

}  // namespace vnkn_serve::fs::detail
