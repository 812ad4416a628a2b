#pragma once
// The log target of the image release.

#include <string_view>

namespace img_assets {

inline constexpr std::string_view log_target = "img_assets";

}  // namespace img_assets
