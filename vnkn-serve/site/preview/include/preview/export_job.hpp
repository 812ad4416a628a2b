#pragma once
// The cancellation registry's kind of static export jobs, whose id is the workspace's canonical
// folder, and the mark an export leaves in a tree it has not finished.

#include <string_view>

namespace vnkn_serve::preview {

inline constexpr std::string_view kExportJobKind = "export";

// The file an export writes first into the tree it builds and removes last, before that tree
// takes the dist folder's place: a dist folder holding it is one a run left incomplete.
inline constexpr std::string_view kExportIncompleteMarker = ".quillo-export-incomplete";

}  // namespace vnkn_serve::preview
