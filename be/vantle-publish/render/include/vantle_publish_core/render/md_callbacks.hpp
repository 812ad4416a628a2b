#pragma once
// The Markdown render's hooks that reach into the publishing engine.

#include <memory>
#include <string>

#include "vantle_markdown/options.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::render::md_callbacks {

// Wiki-link targets resolve through the engine's asset resolver as seen from the note at
// `post_path`; a handler installed before is replaced. Errors name the note they came from.
void setup_inner_link_callback(std::shared_ptr<render::RenderSite> engine, vantle_markdown::MdRenderOptions& options,
                               std::string post_path);

}  // namespace vantle_publish_core::render::md_callbacks
