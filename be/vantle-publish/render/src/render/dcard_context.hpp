#pragma once
// The context every content card of a page starts from.

#include <string_view>

#include "vexa/context.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::render::dcard_context {

// The page's "__" arguments and `__origin_path` (the post being rendered).
::vexa::Context build_dcard_tpl_ctx(std::string_view logical_path, const ::vexa::Args& vexa_args,
                                    const render::RenderSite& engine);

}  // namespace vantle_publish_core::render::dcard_context
