#pragma once
// The target of the site settings' and resource copies' log lines.

#include <string_view>

namespace vantle_publish::serve {

inline constexpr std::string_view kLogTarget = "vantle_publish::serve";

}  // namespace vantle_publish::serve
