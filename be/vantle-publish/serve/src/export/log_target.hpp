#pragma once
// The log target of the export driver.

#include <string_view>

namespace vantle_publish::export_ {

inline constexpr std::string_view kLogTarget = "vantle_publish::export";

}  // namespace vantle_publish::export_
