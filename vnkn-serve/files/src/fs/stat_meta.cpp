/*
 * Answers two questions about an entry: its plain stat data, and for markdown files the metadata
 * parsed from the text. stat_item needs no file content, while file_meta reads the whole file,
 * checks it and passes it with its times and size to the note parser. Times before 1970 are
 * reported as 0.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <optional>

#include "base/os/read_to_end.hpp"
#include "base/text/utf8.hpp"
#include "fs/file_io.hpp"
#include "fs/note_hooks.hpp"
#include "quillo_utils/rel_path.hpp"
#include "vnkn_serve/fs/ops.hpp"

namespace vnkn_serve::fs {
namespace {

// Cuts off below a millisecond: 12 s and 345,678,901 ns give 12,345. The sign is tested first
// because a negative value would wrap when cast to unsigned.
std::uint64_t millis_since_epoch(const struct timespec& t) {
    if (t.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(t.tv_sec) * 1000 + static_cast<std::uint64_t>(t.tv_nsec) / 1'000'000;
}

// The birth time in seconds when the file system records one.
std::optional<std::int64_t> birth_seconds(int fd) {
    struct statx sx{};
    // The empty path with AT_EMPTY_PATH queries the descriptor itself. The mask is checked too,
    // since statx can succeed without supplying a birth time.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME)) return std::nullopt;
    return sx.stx_btime.tv_sec;
}

}  // namespace

FsResult<FileStatOut> stat_item(const WorkDir& work_dir, std::string_view rel_in) {
    std::string rel = rel_path::normalize_rel_path(rel_in);
    // O_PATH yields a descriptor without opening the content, so an entry without read permission
    // can still be described.
    auto target = detail::open_target(work_dir, rel, Guard::strict, O_PATH);
    if (!target) return std::unexpected(std::move(target.error()));
    if (!target->fd) return std::unexpected(detail::not_found(rel));
    const struct stat& st = target->st;
    return FileStatOut{std::move(rel), S_ISDIR(st.st_mode), millis_since_epoch(st.st_mtim),
                       static_cast<std::uint64_t>(st.st_size)};
}

FsResult<FileMetaOut> file_meta(const WorkDir& work_dir, std::string_view rel_in) {
    const std::string rel = rel_path::normalize_rel_path(rel_in);
    auto file = detail::open_target(work_dir, rel, Guard::strict);
    if (!file) return std::unexpected(std::move(file.error()));
    // A folder or other special entry gets the same not-found answer as a missing file.
    if (!file->fd || !S_ISREG(file->st.st_mode)) return std::unexpected(detail::not_found(rel));
    if (!note::is_markdown_path(file->guarded.path)) return fs_fail(fs_code::not_markdown, rel + " is not markdown");

    auto text = base::os::read_to_end(file->fd.get(), static_cast<std::uint64_t>(file->st.st_size));
    if (!text) return std::unexpected(detail::io(text.error()));
    if (!base::text::is_valid_utf8(*text))
        return std::unexpected(detail::io_text("stream did not contain valid UTF-8"));

    const struct timespec& mtime = file->st.st_mtim;
    const std::int64_t modified_s = mtime.tv_sec < 0 ? 0 : mtime.tv_sec;
    // Seconds and nanoseconds join in one number: 2 s and 5 ns give 2,000,000,005.
    const std::int64_t modified_ns = mtime.tv_sec < 0 ? 0 : mtime.tv_sec * 1'000'000'000 + mtime.tv_nsec;
    const std::string logical = rel_path::to_logical_path(rel);
    // Without a recorded birth time, the modification time stands in as the creation time.
    note::NoteFile note_file{*text,      logical,     birth_seconds(file->fd.get()).value_or(modified_s),
                             modified_s, modified_ns, static_cast<std::uint64_t>(file->st.st_size)};
    auto meta = note::parse_note_meta(note_file);
    if (!meta) return fs_fail(fs_code::meta, meta.error().display_chain());
    return std::move(*meta);
}

}  // namespace vnkn_serve::fs
