#pragma once
// The log target of the content cards of posts, and how much of a card's body its log lines show.

#include <cstddef>
#include <string_view>

namespace vantle_publish_core::render::post_dcard {

inline constexpr std::string_view kTarget = "vantle_publish_core::render::post_dcard";
inline constexpr std::size_t kPreviewBytes = 160;

}  // namespace vantle_publish_core::render::post_dcard
