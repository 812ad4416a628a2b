#pragma once
// The index's queries answered from one snapshot. The live index and its pinned views both ask
// through this, so a query (and every query it makes on the way) reads one snapshot only.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vantle_publish_core/memory_index/index.hpp"

namespace vantle_publish_core::memory_index::index {

// The post the snapshot lists for `id` (the one posts_by_id holds, while it is its path's post), or null.
SharedPost listed_of(const IndexSnapshot& s, const std::string& id);

// Borrows all three for one query: `s` is the snapshot read, `self` the index breadcrumbs ask
// and `live` the index whose template roots an error names.
struct SnapshotQueries {
    const IndexSnapshot* s;
    const vantle_publish_core::index::PostIndex& self;
    const MemoryPostIndex& live;

    SharedPost find_by_id(std::string_view id) const;
    IndexLookup<SharedPost> lookup_by_slug(std::string_view slug) const;
    SharedPost find_by_path(std::string_view path) const;
    SharedPost find_by_url_path(std::string_view url) const;
    std::optional<std::string> get_post_url(std::string_view path) const;
    std::optional<std::string> resolve_url_alias(std::string_view url) const;
    domain::PageOut<SharedPost> fetch_items(const domain::FetchPostsArgs& query) const;
    std::uint64_t count_items(const domain::FetchPostsArgs& query) const;
    std::uint64_t count_items_side_by_side(const domain::FetchPostsArgs& query) const;
    bool check_id_exists(std::string_view id) const;
    std::optional<std::string> match_path_by_suffix(std::string_view suffix) const;
    IndexLookup<std::string> lookup_path_by_suffix(std::string_view suffix) const;
    IndexLookup<SharedPost> lookup_by_title_ci(std::string_view title) const;
    std::pair<std::optional<std::string>, std::optional<std::string>> find_neighbors(
        const domain::FetchPostsArgs& query, std::string_view id) const;
    base::Result<std::optional<domain::ResolvedPage>> resolve_page(
        std::string_view url, const config_i18n::I18nResolveContext* context) const;
    base::Result<domain::ResolvedPage> resolve_page_from_post(std::string_view url, SharedPost post,
                                                              const config_i18n::I18nResolveContext* context) const;
    std::optional<std::string> find_ref_def(std::string_view key) const;
    std::vector<std::pair<std::string, std::string>> path_url_pairs() const;
    std::uint64_t url_count() const;
    SharedPost find_dir_index_post(std::string_view dir) const;
    std::optional<std::string> discover_nav_source(std::string_view dir) const;
    std::optional<std::string> discover_nav_source_for_entry(std::string_view dir) const;
    std::optional<std::string> match_logical_dir_for_index_url(std::string_view url) const;

private:
    std::optional<std::string> nav_source(std::string_view dir, bool up_the_chain) const;
};

}  // namespace vantle_publish_core::memory_index::index
