#pragma once
// Copying what a published site needs besides its rendered pages: the theme and extension assets
// and the extend pages into the dist folder, and the two folder copies under them. Blocking file
// work on the calling thread; nothing is kept between calls and two calls on one destination are
// not coordinated (the later write of a file wins).
//
// Every file is written to a temporary name beside its destination, flushed and renamed into
// place, so an interrupted copy never leaves a truncated file. A symbolic link in a source folder
// is followed only while it stays inside that folder; a link leading out is skipped with a WARN
// line naming it. Log lines use the target `vantle_publish::serve`.

#include <filesystem>

#include "base/err/error.hpp"
#include "vantle_publish/serve/serve_args.hpp"

namespace vantle_publish::serve {

// Fills the dist assets folder (made when missing; "failed to create assets dir") with the
// theme's assets ("copy theme assets failed"), in development mode the theme's dist/assets
// ("copy theme dist/assets failed"), then the extend assets ("copy extend assets failed"): later
// copies win, as in the preview's asset chain. Getter errors come back unchanged.
base::Result<void> copy_resources(const ServeArgs& args);

// Copies the extend pages folder's content into the dist folder's root ("copy extend pages
// failed"); nothing without that folder.
base::Result<void> copy_extend_pages(const ServeArgs& args);

// Copies the content of `source` into `target` (made when missing), overwriting files of the same
// relative path and keeping the others; logs INFO "copy {} files: {}" with the names of the files
// that had data. A link to a folder is not copied and fails the copy. Error: "copy dir failed"
// over the cause; files copied before it stay.
base::Result<void> copy_dir(const std::filesystem::path& source, const std::filesystem::path& target);

// One-way sync: copies each file of `source` (names beginning with "." left out) whose
// destination is missing or has another modification time, carrying the permission bits and the
// modification time over; nothing is deleted. Errors: "src not exists: {}", "src is not a
// directory: {}", "read src metadata: {}", "sync_latest only supports files: {}" (a link to a
// folder), "prepare dst file path failed", "copy file {} -> {}". The first error ends the sync.
base::Result<void> sync_dir_latest(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace vantle_publish::serve
