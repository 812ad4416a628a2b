#pragma once
// Image release: the images that sources refer to as "@/path.png" are copied, with their
// language variants, into the dist folder under names that carry a digest of their content, and
// `img-manifest.json` there maps each source name to its released name.

#include <string>
#include <string_view>
#include <unordered_set>

#include "base/err/error.hpp"

namespace img_assets {

// The canonical path of an existing entry, links resolved, without trailing "/".
base::Result<std::string> normalize_path_no_tail(std::string_view path);

// The distinct image references of the source files (.html .vue .js .ts .json .toml .yaml .md
// .csv) below the folder; paths through node_modules, .git*, .svn and target/debug|release are
// left out.
base::Result<std::unordered_set<std::string>> scan_image_reference(std::string_view dir);

// Releases every image referenced below `scan_dir` from `img_dir` into `dist_dir` (all three
// must exist). A reference that could leave the image folder (a ".." segment, an absolute path,
// a backslash) fails the release before anything is read. Copies appear whole or not at all and
// never replace an existing file; the manifest is written only when something was released.
base::Result<void> dist(std::string_view scan_dir, std::string_view img_dir, std::string_view dist_dir);

}  // namespace img_assets
