#include "vantle_publish_core/memory_index/listing_views.hpp"

#include <algorithm>

namespace vantle_publish_core::memory_index::listing_views {
namespace {

domain::FetchPostsArgs without_paging(domain::FetchPostsArgs query) {
    query.offset = 0;
    query.limit = 0;
    return query;
}

}  // namespace

Listing ListingViews::find(const domain::FetchPostsArgs& key) {
    const auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const auto& entry) { return entry.first == key; });
    return kept == kept_.end() ? nullptr : kept->second;
}

Listing ListingViews::find_or_make(const domain::FetchPostsArgs& query,
                                   const std::function<std::vector<domain::SharedPost>()>& make) {
    domain::FetchPostsArgs key = without_paging(query);
    {
        std::lock_guard lock(mutex_);
        if (Listing kept = find(key)) return kept;
    }
    // Made without the lock: a query that is slow to answer holds up no other.
    auto made = std::make_shared<const std::vector<domain::SharedPost>>(make());
    std::lock_guard lock(mutex_);
    if (Listing kept = find(key)) return kept;
    if (kept_.size() == kKept) kept_.erase(kept_.begin());
    kept_.emplace_back(std::move(key), made);
    return made;
}

}  // namespace vantle_publish_core::memory_index::listing_views
