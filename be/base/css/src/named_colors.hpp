#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace base::css {

// 0xRRGGBB of a CSS named colour given in lower case ("transparent" is not among them).
std::optional<std::uint32_t> named_color_rgb(std::string_view lower_name);

}  // namespace base::css
