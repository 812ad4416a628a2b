#pragma once
// A post with its full content, from the engine's post-detail cache or one full render.

#include <memory>

#include "vantle_publish_core/domain.hpp"
#include "vantle_publish_core/render/doc_ir.hpp"
#include "vantle_publish_core/render/post_fetch_cache.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render::vexa_funcs {
class ThemeApiSite;
}

namespace vantle_publish_core::render::vexa_funcs {

// Every input that changes the rendered post, read from the post, the call and the engine now.
post_fetch_cache::PostDetailCacheKey build_cache_key(const domain::PostItem& post, const ::vexa::Args& args,
                                                     const render::vexa_funcs::ThemeApiSite& engine);

// The cached detail (shared, never changed), nullptr when no post matches or the render gave
// nothing.
::vexa::Result<std::shared_ptr<const doc_ir::CachedPostDetail>> fetch_post_detail(
    const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine, const ::vexa::Args& args);

}  // namespace vantle_publish_core::render::vexa_funcs
