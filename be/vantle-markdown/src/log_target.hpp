#pragma once
// The log target of the Markdown render.

#include <string_view>

namespace vantle_markdown {

inline constexpr std::string_view log_target = "vantle_markdown";

}  // namespace vantle_markdown
