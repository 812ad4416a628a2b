#pragma once
// What the theme API reads of its site beyond what rendering reads: the caches of its answers,
// owned by the engine handle.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/cache/cache.hpp"
#include "vantle_publish_core/render/doc_ir.hpp"
#include "vantle_publish_core/render/post_fetch_cache.hpp"
#include "vantle_publish_core/render/render_site.hpp"
#include "vantle_publish_core/render/vexa_funcs/listing_answers.hpp"

namespace vantle_publish_core::render::vexa_funcs {

using PostDetailCache =
    base::cache::Cache<post_fetch_cache::PostDetailCacheKey, std::shared_ptr<const doc_ir::CachedPostDetail>,
                       post_fetch_cache::PostDetailCacheKeyHash>;

inline constexpr std::size_t kPostDetailCacheEntries = 100;

class ThemeApiSite : public RenderSite {
public:
    // The number of posts rendered in full for a post detail, cache misses alone.
    virtual std::uint64_t full_render_count() const = 0;
    virtual void count_full_render() = 0;
    virtual PostDetailCache& post_detail_cache() const = 0;
    // The listing function's answers for the index's current generation.
    virtual ListingAnswers& listing_answers() const = 0;
};

}  // namespace vantle_publish_core::render::vexa_funcs
