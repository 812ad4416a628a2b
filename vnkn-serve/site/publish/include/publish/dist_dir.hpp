#pragma once
// The dist folder of a workspace, where an export writes the site: found (and made) for the dist
// server and the publish push, and refused while it holds nothing to serve or push.

#include <filesystem>

#include "quillo_utils/fs_error.hpp"

namespace vnkn_serve::publish::serve {

// `__vantle/dist` under `work_dir`, absolute, created with its parents when it is no folder yet.
// "publish_serve" "resolve dist: {}" with the chain of causes when it cannot be made. Blocking.
fs::FsResult<std::filesystem::path> resolve_dist_dir(const std::filesystem::path& work_dir);

// Success when `dist` is a folder (links followed) holding at least one entry, hidden names such
// as ".DS_Store" included; only the first entry is read. "dist_missing" "请先导出站点（dist 目录不存在）"
// for no folder, "dist_missing" "read dist: {}" with the system's text when it cannot be listed,
// "dist_empty" "请先导出站点（dist 目录为空）" for an empty one. Blocking.
fs::FsResult<void> ensure_dist_nonempty(const std::filesystem::path& dist);

// Success unless `dist` holds the mark of an export that did not finish
// (`preview::kExportIncompleteMarker`): "dist_incomplete" "dist is incomplete: the export that wrote
// it did not finish; export again". Blocking.
fs::FsResult<void> ensure_dist_complete(const std::filesystem::path& dist);

}  // namespace vnkn_serve::publish::serve
