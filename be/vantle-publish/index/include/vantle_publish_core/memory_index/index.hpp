#pragma once
// The in-memory post index: one immutable snapshot behind an atomic shared pointer. Readers load
// it without locks; writers copy it under one mutex, change the copy and publish it, advancing a
// generation that a watch channel announces while anyone listens. Each query loads the snapshot
// once; a run of queries takes one load through pinned().

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base/async/watch.hpp"
#include "vantle_publish_core/index.hpp"
#include "vantle_publish_core/memory_index/snapshot.hpp"

namespace vantle_publish_core::memory_index::index {

using snapshot::IndexRebuildInput;
using snapshot::IndexSnapshot;
using vantle_publish_core::index::IndexLookup;
using vantle_publish_core::index::SharedPost;

class MemoryPostIndex final : public vantle_publish_core::index::PostIndex {
public:
    explicit MemoryPostIndex(std::string base_prefix);

    // Writers. Each one publishes a new snapshot, also when nothing changed.
    std::shared_ptr<const IndexSnapshot> load_snapshot() const;
    std::unique_lock<std::mutex> write_guard();
    // Publishes a finished snapshot; the caller holds the write guard.
    void store_snapshot(IndexSnapshot snapshot);
    // Any write: the new snapshot's listings are made afresh on first use.
    void mutate(const std::function<void(IndexSnapshot&)>& change);
    // A new base prefix (already trimmed); the URL maps are rebuilt.
    void set_base_prefix(std::string base_prefix);
    // Inserts each (key, value) in order, replacing earlier values of the key.
    void merge_ref_defs(const std::vector<std::pair<std::string, std::string>>& defs);
    void reset_posts(IndexRebuildInput input);
    void upsert_post(domain::PostItem post, std::vector<std::string> aliases);
    void remove_path(std::string_view path);
    void set_folders(dir_config::FolderMap folders);
    // Blank or absent values store none.
    void set_default_templates(std::optional<std::string> project, std::optional<std::string> theme);
    // A receiver that counts the value stored now as seen.
    base::async::WatchReceiver<std::uint64_t> subscribe_generation() const;
    std::uint64_t generation_value() const;
    std::shared_ptr<const engine::TemplateRoots> template_roots() const;

    // Queries.
    SharedPost find_by_id(std::string_view id) const override;
    IndexLookup<SharedPost> lookup_by_slug(std::string_view slug) const override;
    SharedPost find_by_path(std::string_view path) const override;
    SharedPost find_by_url_path(std::string_view url) const override;
    std::optional<std::string> get_post_url(std::string_view path) const override;
    std::optional<std::string> resolve_url_alias(std::string_view url) const override;
    domain::PageOut<SharedPost> fetch_items(const domain::FetchPostsArgs& query) const override;
    std::uint64_t count_items(const domain::FetchPostsArgs& query) const override;
    // count_items, its posts counted in runs on the processors' pool; not to be called from a job
    // of that pool.
    std::uint64_t count_items_side_by_side(const domain::FetchPostsArgs& query) const;
    bool check_id_exists(std::string_view id) const override;
    std::optional<std::string> match_path_by_suffix(std::string_view suffix) const override;
    IndexLookup<std::string> lookup_path_by_suffix(std::string_view suffix) const override;
    IndexLookup<SharedPost> lookup_by_title_ci(std::string_view title) const override;
    std::pair<std::optional<std::string>, std::optional<std::string>> find_neighbors(
        const domain::FetchPostsArgs& query, std::string_view id) const override;
    base::Result<std::optional<domain::ResolvedPage>> resolve_page(
        std::string_view url, const config_i18n::I18nResolveContext* context) const override;
    base::Result<domain::ResolvedPage> resolve_page_from_post(
        std::string_view url, SharedPost post, const config_i18n::I18nResolveContext* context) const override;
    std::optional<std::string> find_ref_def(std::string_view key) const override;
    std::uint64_t generation() const override;
    std::uint64_t layout_generation() const override;
    std::vector<std::pair<std::string, std::string>> path_url_pairs() const override;
    std::uint64_t url_count() const override;
    SharedPost find_dir_index_post(std::string_view dir) const override;
    std::optional<std::string> discover_nav_source(std::string_view dir) const override;
    std::optional<std::string> discover_nav_source_for_entry(std::string_view dir) const override;
    std::optional<std::string> match_logical_dir_for_index_url(std::string_view url) const override;
    void insert_url_alias(std::string_view url, std::string_view path) override;
    void set_template_roots(engine::TemplateRoots roots) override;
    std::unique_ptr<vantle_publish_core::index::PostIndex> pinned() override;

private:
    // Publishes `snapshot` with `listings` as its listing views; the layout generation moves on
    // unless `layout_kept`.
    void publish(IndexSnapshot snapshot, std::shared_ptr<listing_views::ListingViews> listings,
                 bool layout_kept = false);
    // A write that changes the listed posts of the ids `change` returns: the new snapshot carries
    // the old one's listings forward, patched for those ids when asked. The layout is kept when
    // `layout_kept` points to true once `change` has run.
    void mutate_posts(const std::function<std::vector<std::string>(IndexSnapshot&)>& change,
                      const bool* layout_kept = nullptr);
    // A write that changes no post: the listings carry forward as they are.
    void mutate_other(const std::function<void(IndexSnapshot&)>& change);

    std::atomic<std::shared_ptr<const IndexSnapshot>> snapshot_;
    // Moves on before `generation_` with every write but one that keeps the layout.
    std::atomic<std::uint64_t> layout_generation_{0};
    std::atomic<std::uint64_t> generation_{0};
    base::async::WatchSender<std::uint64_t> generation_tx_{0};
    std::mutex write_lock_;
    std::atomic<std::shared_ptr<const engine::TemplateRoots>> template_roots_;
};

}  // namespace vantle_publish_core::memory_index::index
