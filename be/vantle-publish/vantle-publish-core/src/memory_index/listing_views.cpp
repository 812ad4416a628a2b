/*
 * Keeps whole listings by query, calling make only when none is kept.
 */
#include "vantle_publish_core/memory_index/listing_views.hpp"

namespace vantle_publish_core::memory_index::listing_views {
namespace {

// Pages of one listing share a key: offsets 0 and 10 both become 0, so make must return the
// unpaged list.
domain::FetchPostsArgs without_paging(domain::FetchPostsArgs query) {
    query.offset = 0;
    query.limit = 0;
    return query;
}

}  // namespace

Listing ListingViews::find_or_make(const domain::FetchPostsArgs& query,
                                   const std::function<std::vector<domain::SharedPost>()>& make) {
    domain::FetchPostsArgs key = without_paging(query);
    if (Listing kept = kept_.find(0, key)) return kept;
    return kept_.keep(0, std::move(key), std::make_shared<const std::vector<domain::SharedPost>>(make()));
}

}  // namespace vantle_publish_core::memory_index::listing_views
