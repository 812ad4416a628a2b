#pragma once
// Reading a note with what identifies the version read, and writing it back only over that version.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/time/time.hpp"
#include "quillo_utils/atomic_file.hpp"

namespace vantle_publish::lint {

struct NoteRead {
    std::string text;  // line breaks as LF
    // The file as read: a fix may replace only that.
    vnkn_serve::fs::FileSeen seen;
    // The creation time, or the modification time where the file system keeps none.
    base::time::Instant created;
};

// Reads the note (links followed) as UTF-8. Failures, with the I/O error as cause: `read_failed`
// and the path (opening or reading it, or text that is not UTF-8), "read metadata: {path}",
// "read modified: {path}" (the file system gives neither creation nor modification time).
base::Result<NoteRead> read_note(const std::filesystem::path& path,
                                 std::string_view read_failed = "read file failed: ");

// Replaces the note with `text` (temporary file in the staging folder of `work_dir`, swapped in)
// unless it no longer is the file `seen` (replace_file_if_unchanged_at): true when written, false
// when left alone because it changed. Failure: "write file failed: {path}".
base::Result<bool> write_if_unchanged(const std::filesystem::path& path, const vnkn_serve::fs::FileSeen& seen,
                                      std::string_view text, const std::filesystem::path& work_dir);

}  // namespace vantle_publish::lint
