#pragma once
// The target of the index synchroniser's log lines.

#include <string_view>

namespace vantle_publish::storage::fs_sync {

inline constexpr std::string_view kLogTarget = "vantle_publish::storage::fs_sync";

}  // namespace vantle_publish::storage::fs_sync
