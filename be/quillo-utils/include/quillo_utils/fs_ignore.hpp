#pragma once
// Which work-dir relative paths are generated output, dependency folders or hidden entries:
// the listing, git status and staging, text search and image completion leave them out.

#include <string_view>

namespace vnkn_serve::fs_ignore {

// Build output and caches under "__vantle" ("__vantle/dist", "__vantle/cache" and, with
// `theme` set, "__vantle/theme" and anything below a top-level "theme" folder), the prefix
// itself included, and paths with a segment that begins with the staging prefix of atomic
// writes. Compared exactly, letter case distinct.
bool is_vantle_noise_path(std::string_view rel, bool theme);

// Noise paths, paths with a "node_modules" or ".DS_Store" segment anywhere, and paths below a
// folder whose name begins with "." (the last segment may begin with ".").
bool should_skip_rel_path(std::string_view rel, bool theme);

}  // namespace vnkn_serve::fs_ignore
