#pragma once
// The log target of the render scripts and their pool.

#include <string_view>

namespace vantle_publish_core::js_render {

inline constexpr std::string_view log_target = "vantle_publish_core::js_render::render";

}  // namespace vantle_publish_core::js_render
