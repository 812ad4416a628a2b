#pragma once
// Mirrors the dist folder into a folder of the publish work clone: what the dist folder lacks is
// removed (anything under ".git" stays), then every folder and regular file of the dist folder is
// copied over with its permission bits, but for a file already there with the same bytes and bits,
// which is left untouched (so the commit finds it unchanged without reading it again). Links and
// special files of the dist folder are not copied; entries and folders that cannot be read are
// skipped.
//
// The destination comes from a cloned branch, so it may hold links of the remote's choosing: a
// link standing where a folder or file of the dist folder goes is removed first, and nothing is
// ever written through one. An entry of the other kind in that place (a folder where the dist
// folder now has a file, or the reverse) is replaced too.

#include <cstdint>
#include <filesystem>

#include "publish/push/push_error.hpp"

namespace vnkn_serve::publish::push {

// The bytes of the files copied (those left untouched not counted). Folders are walked and files
// compared and copied on the processors' pool. Failures: "mkdir: {}", "copy {source}: {}" (code
// "publish_push").
PushResult<std::uintmax_t> sync_dir(const std::filesystem::path& source, const std::filesystem::path& dest);

// Creates `root`/`rel` with its missing parents, removing any link on the way beneath `root`, so
// the folder is a real one inside `root`. "{prefix}: {}" on failure.
PushResult<std::filesystem::path> real_folder_beneath(const std::filesystem::path& root,
                                                      const std::filesystem::path& rel, std::string_view prefix);

}  // namespace vnkn_serve::publish::push
