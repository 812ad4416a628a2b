/*
 * Selects and orders posts for a FetchPostsArgs query. filter_and_sort drops the posts that
 * item_matches rejects, then sorts the rest stably. The query's offset and limit are not applied
 * here.
 */
#include "memory_index/filter.hpp"

#include <algorithm>

#include "base/text/white_space.hpp"
#include "vantle_publish_core/dir_config.hpp"

namespace vantle_publish_core::memory_index::filter {
namespace {

using domain::PostsOrderBy;
using domain::PostsOrderDirection;

bool has_tag(const domain::PostItem& post, std::string_view tag) {
    return std::find(post.tags.begin(), post.tags.end(), tag) != post.tags.end();
}

template <class T>
int compare(const T& a, const T& b) {
    return a < b ? -1 : b < a ? 1 : 0;
}

}  // namespace

// The tests are joined by "and": the first one that fails rejects the post.
bool item_matches(const domain::PostItem& post, const domain::FetchPostsArgs& query) {
    if (post.logical_path.find("/_") != std::string::npos) return false;
    if (!query.draft && post.draft) return false;
    if (query.dir) {
        const std::string want = dir_config::normalize_logical_dir(*query.dir);
        const std::string have = dir_config::normalize_logical_dir(post.dir);
        // Both sides are normalised, so plain text comparison is enough. With recursive set,
        // "/docs/" also takes "/docs/api/"; otherwise the two must be equal.
        if (query.recursive ? !have.starts_with(want) : have != want) return false;
    }
    if (!query.include_dir_index && domain::is_dir_index_url_stem(post.slug, post.logical_path)) return false;
    if (query.tags) {
        // One matching tag is enough. Blank entries are skipped, so a list such as {"", " "}
        // leaves restricted false and filters nothing.
        bool restricted = false, hit = false;
        for (const auto& t : *query.tags) {
            const std::string_view tag = base::text::trim(t);
            if (tag.empty()) continue;
            restricted = true;
            hit = hit || has_tag(post, tag);
        }
        if (restricted && !hit) return false;
    }
    if (query.exclude_tags) {
        for (const auto& t : *query.exclude_tags) {
            const std::string_view tag = base::text::trim(t);
            if (!tag.empty() && has_tag(post, tag)) return false;
        }
    }
    if (query.exclude_ids) {
        for (const auto& i : *query.exclude_ids) {
            const std::string_view id = base::text::trim(i);
            if (!id.empty() && id == post.id) return false;
        }
    }
    return true;
}

std::vector<domain::SharedPost> filter_and_sort(std::vector<domain::SharedPost> posts,
                                                const domain::FetchPostsArgs& query) {
    std::erase_if(posts, [&](const domain::SharedPost& p) { return !item_matches(*p, query); });
    const PostsOrderBy order = query.order_by.value_or(PostsOrderBy::Default);
    // Without a direction the order is descending: dir is -1 and flips the sign of compare.
    const int dir = query.order_direction.value_or(PostsOrderDirection::Desc) == PostsOrderDirection::Asc ? 1 : -1;
    auto less = [&](const domain::SharedPost& pa, const domain::SharedPost& pb) {
        const domain::PostItem& a = *pa;
        const domain::PostItem& b = *pb;
        int c = 0;
        switch (order) {
            case PostsOrderBy::Default:
                // The arguments are swapped so that the heavier post comes first whatever the
                // direction: weights 5 and 3 give compare(3, 5) = -1. Only updated_at follows dir;
                // title and created_at break ties in ascending order.
                c = compare(b.weight, a.weight);
                if (c == 0) c = dir * compare(a.updated_at, b.updated_at);
                if (c == 0) c = compare(a.title, b.title);
                if (c == 0) c = compare(a.created_at, b.created_at);
                break;
            case PostsOrderBy::UpdatedAt: c = dir * compare(a.updated_at, b.updated_at); break;
            case PostsOrderBy::CreatedAt: c = dir * compare(a.created_at, b.created_at); break;
            case PostsOrderBy::Title: c = dir * compare(a.title, b.title); break;
        }
        return c < 0;
    };
    // Stable, so posts that compare equal keep their incoming order, which matters for the orders
    // with a single key.
    std::stable_sort(posts.begin(), posts.end(), less);
    return posts;
}

}  // namespace vantle_publish_core::memory_index::filter
