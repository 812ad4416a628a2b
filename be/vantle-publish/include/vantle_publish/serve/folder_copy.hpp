#pragma once
// The two folder copies under the resource copies and the theme's asset syncs. Blocking file work
// (the calling thread waits until it ends); two calls on one destination are not coordinated (the later write of a
// file wins).
//
// Every file is written to a temporary name beside its destination and renamed into place, so an
// interrupted copy never leaves a truncated file under its name. A symbolic link in the source
// folder is followed only while it stays inside that folder; a link leading out is skipped with a
// WARN line naming it ("skip symbolic link leading outside {}: {}", target `vantle_publish::serve`).

#include <filesystem>

#include "base/err/error.hpp"

namespace vantle_publish::serve {

// Copies the content of `source` into `target` (made when missing), overwriting files of the same
// relative path and keeping the others; logs INFO "copy {} files: {}" with the names of the files
// that had data. The folders are made first, then the files copied side by side on the
// processors' pool (`base::async::run_parallel`, so not to be called from a job of that pool). A
// link to a folder is not copied and fails the copy. Error: "copy dir failed" over the first
// failure in time; files copied before it stay, files not yet begun are not copied.
base::Result<void> copy_dir(const std::filesystem::path& source, const std::filesystem::path& target);

// One-way sync: copies each file of `source` (names beginning with "." left out) whose
// destination is missing or has another modification time, carrying the permission bits and the
// modification time over, the data flushed to disk before the rename (so after a power loss the
// time never vouches for data that did not arrive); nothing is deleted. Errors: "src not exists:
// {}", "src is not a directory: {}", "read src metadata: {}", "sync_latest only supports files:
// {}" (a link to a folder), "prepare dst file path failed", "copy file {} -> {}". The first error
// ends the sync.
base::Result<void> sync_dir_latest(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace vantle_publish::serve
