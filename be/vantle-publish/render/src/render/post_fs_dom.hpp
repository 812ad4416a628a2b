#pragma once
// Links and images of a rendered post, fixed for where the post is published: heading-text
// anchors to heading ids, "~/" links under the base prefix, relative links normalised, local
// images published with their sizes.

#include <string_view>

#include "base/html/dom.hpp"
#include "vantle_publish_core/render/util.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::render::post_fs_dom {

void apply_fs_post_dom(base::html::Dom& dom, const render::RenderSite& engine, std::string_view post_path,
                       const util::ContentOptions& options);

void process_post_links(base::html::Dom& dom, std::string_view base_prefix);

void process_post_images(base::html::Dom& dom, std::string_view post_path, const render::RenderSite& engine,
                         const util::ContentOptions& options);

}  // namespace vantle_publish_core::render::post_fs_dom
