#pragma once
// The target of the watcher's log lines.

#include <string_view>

namespace vantle_publish::watcher {

inline constexpr std::string_view kLogTarget = "vantle_publish::watcher";

}  // namespace vantle_publish::watcher
