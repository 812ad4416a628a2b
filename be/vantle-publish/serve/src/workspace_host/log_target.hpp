#pragma once
// The target of the workspace host's log lines.

#include <string_view>

namespace vantle_publish::workspace_host {

inline constexpr std::string_view kLogTarget = "vantle_publish::workspace_host";

}  // namespace vantle_publish::workspace_host
