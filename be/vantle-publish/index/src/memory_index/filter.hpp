#pragma once
// Which posts a listing holds and in which order.

#include <vector>

#include "vantle_publish_core/domain.hpp"

namespace vantle_publish_core::memory_index::filter {

bool item_matches(const domain::PostItem& post, const domain::FetchPostsArgs& query);

// The query's order of posts as a strict weak ordering; posts it ranks equal keep their path order.
class ListingOrder {
public:
    explicit ListingOrder(const domain::FetchPostsArgs& query);
    bool operator()(const domain::PostItem& a, const domain::PostItem& b) const;

private:
    domain::PostsOrderBy order_;
    int direction_;  // 1 ascending, -1 descending
};

// The matching posts, stably sorted by the query's order.
std::vector<domain::SharedPost> filter_and_sort(std::vector<domain::SharedPost> posts,
                                                const domain::FetchPostsArgs& query);

}  // namespace vantle_publish_core::memory_index::filter
