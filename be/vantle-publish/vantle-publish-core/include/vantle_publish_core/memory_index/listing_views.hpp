#pragma once
// The listings of one index snapshot: the posts a listing query matches, in the query's order,
// made on the first query and shared by the later ones that differ only in offset and limit.

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "base/cache/generation_memo.hpp"
#include "vantle_publish_core/domain.hpp"

namespace vantle_publish_core::memory_index::listing_views {

using Listing = std::shared_ptr<const std::vector<domain::SharedPost>>;

class ListingViews {
public:
    // The listing of `query` with its offset and limit ignored, made by `make` when none is kept;
    // the oldest listing goes when more than `kKept` are kept.
    Listing find_or_make(const domain::FetchPostsArgs& query,
                         const std::function<std::vector<domain::SharedPost>()>& make);

    static constexpr std::size_t kKept = 32;

private:
    // A snapshot never changes: every listing is of its one generation.
    base::cache::GenerationMemo<domain::FetchPostsArgs, std::vector<domain::SharedPost>, kKept> kept_;
};

}  // namespace vantle_publish_core::memory_index::listing_views
