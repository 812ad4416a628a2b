/*
 * Reads a note together with what identifies that version, and replaces a note only while it is
 * still that version. read_note takes metadata and bytes from one descriptor, so both belong to
 * the same file even if the path is swapped meanwhile. The FileSeen it returns must be handed back
 * to write_if_unchanged, which leaves the comparison and the swap to replace_file_if_unchanged_at.
 */
#include "lint/note_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <optional>

#include "base/err/os_error.hpp"
#include "base/os/read_to_end.hpp"
#include "base/os/unique_fd.hpp"
#include "base/text/utf8.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "quillo_utils/newlines.hpp"
#include "vantle_publish/paths/lexical.hpp"

namespace vantle_publish::lint {
namespace {

// The fields seen_of copies, plus the type for the directory check. The device numbers need no bit
// of their own.
constexpr unsigned kStampMask = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME;

vnkn_serve::fs::FileSeen seen_of(const struct statx& st, std::string bytes) {
    return {makedev(st.stx_dev_major, st.stx_dev_minor),
            st.stx_ino,
            st.stx_size,
            st.stx_mtime.tv_sec,
            st.stx_mtime.tv_nsec,
            std::move(bytes)};
}

base::time::Instant instant(const statx_timestamp& t) { return {t.tv_sec, t.tv_nsec}; }

base::Error io_failure(int errnum, std::string_view what, const std::filesystem::path& path) {
    return base::err::os_error(errnum).context(std::string(what) + paths::path_text(path));
}

}  // namespace

base::Result<NoteRead> read_note(const std::filesystem::path& path, std::string_view read_failed) {
    // Non-blocking, so that a FIFO put in a note's place cannot hold the caller.
    const base::os::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return std::unexpected(io_failure(errno, read_failed, path));
    struct statx st{};
    // With AT_EMPTY_PATH and an empty name, statx describes the open descriptor instead of looking
    // up a path again.
    if (::statx(fd.get(), "", AT_EMPTY_PATH, kStampMask | STATX_BTIME, &st) != 0)
        return std::unexpected(io_failure(errno, "read metadata: ", path));
    // Opening a directory read-only succeeds, so it has to be refused here.
    if (S_ISDIR(st.stx_mode)) return std::unexpected(io_failure(EISDIR, read_failed, path));
    // stx_mask tells which fields were really filled in; one of the two times is enough.
    if (!(st.stx_mask & (STATX_BTIME | STATX_MTIME))) {
        return std::unexpected(
            base::Error("file times not available").context("read modified: " + paths::path_text(path)));
    }
    auto bytes = base::os::read_to_end(fd.get(), st.stx_size);
    if (!bytes) return std::unexpected(io_failure(bytes.error().value(), read_failed, path));
    if (!base::text::is_valid_utf8(*bytes)) {
        return std::unexpected(base::Error("stream did not contain valid UTF-8")
                                   .context(std::string(read_failed) + paths::path_text(path)));
    }
    const statx_timestamp created = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    // Only a copy is normalised. `seen` keeps the raw bytes, so a CRLF note is compared as it
    // stands on disk while the lint works on LF text.
    std::string text = vnkn_serve::newlines::normalize_newlines(std::string(*bytes));
    return NoteRead{std::move(text), seen_of(st, std::move(*bytes)), instant(created)};
}

base::Result<bool> write_if_unchanged(const std::filesystem::path& path, const vnkn_serve::fs::FileSeen& seen,
                                      std::string_view text, const std::filesystem::path& work_dir) {
    const auto failed = [&](int errnum) { return std::unexpected(io_failure(errnum, "write file failed: ", path)); };
    const std::filesystem::path parent = path.parent_path();
    // A bare file name has an empty parent, which open would refuse, so the current directory is
    // named instead.
    const base::os::UniqueFd dir(::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return failed(errno);
    const base::os::UniqueFd root(::open(work_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Declared after `root`, whose descriptor it is given, so it is destroyed before that
    // descriptor closes.
    std::optional<vnkn_serve::fs::StagingFolder> staging;
    // A workspace folder that cannot be opened is no failure here: -1 is passed in place of the
    // staging folder.
    if (root) staging.emplace(root.get());
    auto committed = vnkn_serve::fs::replace_file_if_unchanged_at(dir.get(), path.filename().string(), text, seen,
                                                                  staging ? staging->fd() : -1);
    if (!committed) return failed(committed.error().value());
    return *committed == vnkn_serve::fs::Committed::written;
}

}  // namespace vantle_publish::lint
