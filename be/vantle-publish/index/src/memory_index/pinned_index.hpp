/*
 * Answers queries from one held snapshot and forwards the rest to the live index. Each query
 * builds a short-lived SnapshotQueries that is given this view as the index for further lookups,
 * so those stay on the same snapshot too. Writes and generation numbers go through the live index,
 * so they can be ahead of what the queries show.
 */
#pragma once
// A view of the live index fixed on the snapshot it was taken with: every query on it reads that
// snapshot, so a run of queries (one link resolved, one page) costs no further loads and sees one
// state. Writes go to the live index and show in views taken later. Lives no longer than the live
// index it was taken from.

#include <memory>
#include <utility>

#include "memory_index/snapshot_queries.hpp"

namespace vantle_publish_core::memory_index::index {

class PinnedPostIndex final : public vantle_publish_core::index::PostIndex {
public:
    // Shares ownership of the snapshot but only refers to `live`. The snapshot must not be null,
    // as the queries work on the bare pointer.
    PinnedPostIndex(std::shared_ptr<const IndexSnapshot> snapshot, MemoryPostIndex& live)
        : snapshot_(std::move(snapshot)), live_(live) {}

    SharedPost find_by_id(std::string_view id) const override { return queries().find_by_id(id); }
    IndexLookup<SharedPost> lookup_by_slug(std::string_view slug) const override { return queries().lookup_by_slug(slug); }
    SharedPost find_by_path(std::string_view path) const override { return queries().find_by_path(path); }
    SharedPost find_by_url_path(std::string_view url) const override { return queries().find_by_url_path(url); }
    std::optional<std::string> get_post_url(std::string_view path) const override { return queries().get_post_url(path); }
    std::optional<std::string> resolve_url_alias(std::string_view url) const override { return queries().resolve_url_alias(url); }
    domain::PageOut<SharedPost> fetch_items(const domain::FetchPostsArgs& query) const override { return queries().fetch_items(query); }
    std::uint64_t count_items(const domain::FetchPostsArgs& query) const override { return queries().count_items(query); }
    bool check_id_exists(std::string_view id) const override { return queries().check_id_exists(id); }
    std::optional<std::string> match_path_by_suffix(std::string_view suffix) const override { return queries().match_path_by_suffix(suffix); }
    IndexLookup<std::string> lookup_path_by_suffix(std::string_view suffix) const override { return queries().lookup_path_by_suffix(suffix); }
    IndexLookup<SharedPost> lookup_by_title_ci(std::string_view title) const override { return queries().lookup_by_title_ci(title); }
    std::pair<std::optional<std::string>, std::optional<std::string>> find_neighbors(const domain::FetchPostsArgs& query, std::string_view id) const override { return queries().find_neighbors(query, id); }
    // Lookups made while the page is resolved come back through this view, so the page and its
    // breadcrumbs agree even if a write lands meanwhile.
    base::Result<std::optional<domain::ResolvedPage>> resolve_page(std::string_view url, const config_i18n::I18nResolveContext* context) const override { return queries().resolve_page(url, context); }
    base::Result<domain::ResolvedPage> resolve_page_from_post(std::string_view url, SharedPost post, const config_i18n::I18nResolveContext* context) const override { return queries().resolve_page_from_post(url, std::move(post), context); }
    std::optional<std::string> find_ref_def(std::string_view key) const override { return queries().find_ref_def(key); }
    std::vector<std::pair<std::string, std::string>> path_url_pairs() const override { return queries().path_url_pairs(); }
    std::uint64_t url_count() const override { return queries().url_count(); }
    SharedPost find_dir_index_post(std::string_view dir) const override { return queries().find_dir_index_post(dir); }
    std::optional<std::string> discover_nav_source(std::string_view dir) const override { return queries().discover_nav_source(dir); }
    std::optional<std::string> discover_nav_source_for_entry(std::string_view dir) const override { return queries().discover_nav_source_for_entry(dir); }
    std::optional<std::string> match_logical_dir_for_index_url(std::string_view url) const override { return queries().match_logical_dir_for_index_url(url); }
    // The live number, not that of the snapshot: a view taken at generation 5 reports 6 after one
    // write, though its queries still show the state of 5.
    std::uint64_t generation() const override { return live_.generation(); }
    std::uint64_t layout_generation() const override { return live_.layout_generation(); }
    // The alias goes into a new live snapshot, so resolve_url_alias on this view doesn't find it.
    void insert_url_alias(std::string_view url, std::string_view path) override { live_.insert_url_alias(url, path); }
    void set_template_roots(engine::TemplateRoots roots) override { live_.set_template_roots(std::move(roots)); }
    // Already fixed: a view of the same snapshot.
    std::unique_ptr<vantle_publish_core::index::PostIndex> pinned() override {
        // Takes the held snapshot rather than calling live_.pinned(), which would load the newest
        // one and could change the state midway through a run.
        return std::make_unique<PinnedPostIndex>(snapshot_, live_);
    }

private:
    // The result holds a bare snapshot pointer and refers to this view, so it must not outlive the
    // view; the methods above use it within one expression.
    SnapshotQueries queries() const { return {snapshot_.get(), *this, live_}; }

    // Keeps the snapshot alive after the live index has moved on, so a long-held view also holds
    // its memory.
    std::shared_ptr<const IndexSnapshot> snapshot_;
    MemoryPostIndex& live_;
};

}  // namespace vantle_publish_core::memory_index::index
