#pragma once
// Folders and files of the workspace copied into an export's dist folder once its pages are
// written, as listed by the `copy_dirs` setting of the preview section of `quillo.json`. Each
// entry is "src" (copied to the same relative path), "src:dest" (copied to dest) or "src:dest/"
// (copied into the folder dest under its own last name). Blocking file work (the calling
// thread waits until it ends); nothing is kept between calls. Copies merge into what the dist folder holds: existing
// folders are reused, files of the same name replaced (through a temporary name, so a reader
// never finds half a file), others left alone. Symbolic links inside a copied folder are
// skipped; hidden names are copied like all others.
//
// Refusals (FsError), with the texts in double quotes the entry's debug-quoted form:
//   "copy_dirs_empty"   "empty copy_dirs line"
//   "copy_dirs_src"     "empty src in copy_dirs line: {}"
//   "copy_dirs_dest"    "empty dest in copy_dirs line: {}", "invalid dest in copy_dirs line: {}"
//   "copy_dirs_path"    "{label} must be relative to work-dir: {}", "{label} must not contain ':': {}",
//                       "{label} is empty after normalize: {}"
//   "path_escape"       "{label} escapes work-dir: {}"
// `apply_copy_dirs` puts "line {n}: " before those, and adds
//   "copy_dirs_missing" "line {n}: src not found: {src} ({joined path})"
//   "copy_dirs_type"    "line {n}: src is neither file nor directory: {src}"
//   "copy_dirs_path"    "line {n}: src contains the dist folder: {src}" (it would copy the dist
//                       folder into itself while listing it)
//   "aborted"           "export cancelled during copy_dirs"
// and passes the path guard's refusals and the copies' "copy_dirs_io" errors through unchanged:
//   "create dir {}: {}", "read_dir {}: {}", "read_dir entry {}: {}", "file_type {}: {}",
//   "create parent {}: {}", "copy file {} → {}: {}" (paths, then the system's text).

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillo_utils/fs_error.hpp"

namespace vnkn_serve::copy_dirs {

// One parsed entry.
struct CopyEntry {
    // Normalised relative source path.
    std::string src;
    // Normalised relative destination, without a trailing "/"; none for the form "src".
    std::optional<std::string> dest;
    // The entry's dest ended in "/": the source goes into that folder under its last name.
    bool into_dir = false;

    bool operator==(const CopyEntry&) const = default;
};

// Copies every non-blank entry, in order (entries numbered from 1, blank ones included), from
// `work_dir` into `dist_dir`; the number of entries copied. `cancelled`, when given, is read
// before each non-blank entry. The first failing entry ends the run; what earlier entries copied
// stays.
fs::FsResult<std::size_t> apply_copy_dirs(const std::filesystem::path& work_dir, const std::filesystem::path& dist_dir,
                                          const std::vector<std::string>& lines,
                                          const std::atomic<bool>* cancelled = nullptr);

// One entry, trimmed of white space, split at its first ":".
fs::FsResult<CopyEntry> parse_copy_line(std::string_view line);

// One path of an entry (`label` "src" or "dest") as a normalised relative path.
fs::FsResult<std::string> validate_rel_path(std::string_view raw, std::string_view label);

// The folder `src` copied into `dst` (made with its parents when missing), files and folders
// only: the folders first, then the files side by side on the processors' pool
// (`base::async::run_parallel`, so not to be called from a job of that pool). The first failure
// in time is answered; files begun before it are finished, the others not copied.
fs::FsResult<void> copy_dir_all(const std::filesystem::path& src, const std::filesystem::path& dst);

// The file `src` (content and permission bits) in place of `dst`, its parent folders made.
fs::FsResult<void> copy_file(const std::filesystem::path& src, const std::filesystem::path& dst);

}  // namespace vnkn_serve::copy_dirs
