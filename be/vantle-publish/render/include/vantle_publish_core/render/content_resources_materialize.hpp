#pragma once
// The media a post refers to, placed in the site output.

#include <string_view>
#include <vector>

#include "vantle_publish_core/content_resources.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::content_resources {

// The reference placed in the site output for the post at `post_path`; an external source, or
// one that cannot be placed (logged), keeps its source as URL.
ContentResource materialize_one(const render::RenderSite& engine, std::string_view post_path,
                                const ContentResourceRef& ref);

// Places every referenced media file of the post in the site output.
void ensure_post_media_in_dist(const render::RenderSite& engine, std::string_view post_path,
                               const std::vector<ContentResourceRef>& refs);

}  // namespace vantle_publish_core::content_resources
