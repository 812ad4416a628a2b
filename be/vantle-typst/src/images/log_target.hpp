#pragma once
// The log target of the images of a PDF export.

#include <string_view>

namespace vantle_typst::images {

inline constexpr std::string_view LOG_TARGET = "vantle_typst::images";

}  // namespace vantle_typst::images
