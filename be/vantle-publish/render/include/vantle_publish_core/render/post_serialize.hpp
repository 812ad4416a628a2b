#pragma once
// A post as templates and scripts see it, with its rendered content when asked for.

#include <memory>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vantle_publish_core/render/util.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::render::post_serialize {

// The folder of the post's relative include sources: the content root joined with the folder of
// the logical path (the root itself for a post at the top).
std::string filesystem_ref_dir_for_post(std::string_view content_root, std::string_view logical_path);

// The post view, with "content_html" when `with_content` is set.
base::Result<base::json::Value> serialize_post_for_vexa_impl(const std::shared_ptr<render::RenderSite>& engine,
                                                             const domain::PostItem& post, bool with_content,
                                                             const ::vexa::Args& args,
                                                             const util::MacroHostConfig& macro_host_config);

// The same for notes under the site's content root.
base::Result<base::json::Value> serialize_post_for_vexa_filesystem(const std::shared_ptr<render::RenderSite>& engine,
                                                                   const domain::PostItem& post, bool with_content,
                                                                   const ::vexa::Args& args);

}  // namespace vantle_publish_core::render::post_serialize
