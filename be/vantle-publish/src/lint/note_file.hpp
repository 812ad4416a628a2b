#pragma once
// Reading a note with what identifies the version read, and writing it back only over that version.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/time/time.hpp"

namespace vantle_publish::lint {

// What tells one version of a file from the next: a save replaces the file (new inode) or
// changes its size, modification or change time.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    base::time::Instant modified;
    base::time::Instant changed;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

struct NoteRead {
    std::string text;  // line breaks as LF
    FileStamp stamp;
    // The creation time, or the modification time where the file system keeps none.
    base::time::Instant created;
};

// Reads the note (links followed) as UTF-8. Failures, with the I/O error as cause: `read_failed`
// and the path (opening or reading it, or text that is not UTF-8), "read metadata: {path}",
// "read modified: {path}" (the file system gives neither creation nor modification time).
base::Result<NoteRead> read_note(const std::filesystem::path& path, std::string_view read_failed = "read file failed: ");

// The stamp of the file as it is now; nothing when it cannot be examined.
std::optional<FileStamp> stamp_now(const std::filesystem::path& path);

// Replaces the file with `text` (temporary file, rename) unless it no longer has `read_stamp`:
// true when written, false when left alone because it changed. Failure: "write file failed: {path}".
base::Result<bool> write_if_unchanged(const std::filesystem::path& path, const FileStamp& read_stamp,
                                      std::string_view text);

}  // namespace vantle_publish::lint
