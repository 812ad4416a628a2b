/*
 * Opens a note once and takes its status and bytes from that one descriptor, so the stamp belongs
 * to the file that was read even if the path is replaced meanwhile. A caller keeps the stamp from
 * read_note and hands it to write_if_unchanged, which takes a fresh one by path and writes only
 * when the two are equal.
 */
#include "lint/note_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "base/err/os_error.hpp"
#include "base/os/read_to_end.hpp"
#include "base/os/unique_fd.hpp"
#include "base/text/utf8.hpp"
#include "paths/lexical.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/newlines.hpp"

namespace vantle_publish::lint {
namespace {

// The type is for the folder test in read_note, the rest for stamp_of; statx fills in the device
// numbers whatever the mask.
constexpr unsigned kStampMask = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;

base::time::Instant instant(const statx_timestamp& t) { return {t.tv_sec, t.tv_nsec}; }

FileStamp stamp_of(const struct statx& st) {
    return {makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino, st.stx_size, instant(st.stx_mtime),
            instant(st.stx_ctime)};
}

base::Error io_failure(int errnum, std::string_view what, const std::filesystem::path& path) {
    return base::err::os_error(errnum).context(std::string(what) + paths::path_text(path));
}

}  // namespace

base::Result<NoteRead> read_note(const std::filesystem::path& path, std::string_view read_failed) {
    // Non-blocking, so that a FIFO put in a note's place cannot hold the caller.
    const base::os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::unexpected(io_failure(errno, read_failed, path));
    struct statx st{};
    // The empty path with AT_EMPTY_PATH examines the open descriptor itself. It runs before the
    // bytes are read, so a change made during the reading can still be noticed by
    // write_if_unchanged.
    if (::statx(fd.get(), "", AT_EMPTY_PATH, kStampMask | STATX_BTIME, &st) != 0)
        return std::unexpected(io_failure(errno, "read metadata: ", path));
    // Opening a folder read-only succeeds, so it has to be turned away here.
    if (S_ISDIR(st.stx_mode)) return std::unexpected(io_failure(EISDIR, read_failed, path));
    if (!(st.stx_mask & (STATX_BTIME | STATX_MTIME))) {
        return std::unexpected(
            base::Error("file times not available").context("read modified: " + paths::path_text(path)));
    }
    auto bytes = base::os::read_to_end(fd.get(), st.stx_size);
    if (!bytes) return std::unexpected(io_failure(bytes.error().value(), read_failed, path));
    if (!base::text::is_valid_utf8(*bytes)) {
        return std::unexpected(
            base::Error("stream did not contain valid UTF-8").context(std::string(read_failed) + paths::path_text(path)));
    }
    const statx_timestamp created = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    // The stamp keeps the size on disk, which can differ from the length of the text once line
    // breaks are normalized.
    return NoteRead{vnkn_serve::newlines::normalize_newlines(std::move(*bytes)), stamp_of(st), instant(created)};
}

std::optional<FileStamp> stamp_now(const std::filesystem::path& path) {
    struct statx st{};
    // Without AT_SYMLINK_NOFOLLOW links are followed, as in read_note, so both stamps describe the
    // link's target.
    if (::statx(AT_FDCWD, path.c_str(), 0, kStampMask, &st) != 0) return std::nullopt;
    return stamp_of(st);
}

base::Result<bool> write_if_unchanged(const std::filesystem::path& path, const FileStamp& read_stamp,
                                      std::string_view text) {
    // An empty optional is unequal to every stamp, so a file that is gone or cannot be examined
    // also gives false and is not written.
    if (stamp_now(path) != read_stamp) return false;
    if (auto ec = vnkn_serve::fs::replace_file(path, text))
        return std::unexpected(base::err::os_error(ec).context("write file failed: " + paths::path_text(path)));
    return true;
}

}  // namespace vantle_publish::lint
