#pragma once
// The cancellation registry's kind of static export jobs; their id is the workspace's canonical
// folder.

#include <string_view>

namespace vnkn_serve::preview {

inline constexpr std::string_view kExportJobKind = "export";

}  // namespace vnkn_serve::preview
