/*
 * Keeps the post index as an immutable snapshot behind an atomic pointer. A query loads the
 * pointer once and answers from what it got, without the write lock. A write takes the lock,
 * copies the current snapshot, changes the copy and publishes it whole, so readers see the state
 * before or after it, not between. Publishing also hands on the listings worked out so far and
 * raises the generation counters by which callers notice a change.
 */
#include "vantle_publish_core/memory_index/index.hpp"

#include "base/text/white_space.hpp"
#include "memory_index/pinned_index.hpp"
#include "memory_index/snapshot_queries.hpp"
#include "vantle_publish_core/path_util.hpp"

namespace vantle_publish_core::memory_index::index {
namespace {

using path_util::normalize_logical_path;

// The ids whose listed post a write of `path` may change: the one its post has now, and later.
std::vector<std::string> ids_at(const IndexSnapshot& s, std::string_view path) {
    // Has to run before the write, while the snapshot still holds the old post; the id is copied
    // out because the write may replace that post. An unknown path gives no ids.
    const SharedPost post = s.post_at(normalize_logical_path(path));
    if (!post) return {};
    return {post->id};
}

// True when `after` differs from `before` at most in what only its own record and the listings
// show: the summary, the update time and the scans of its content.
bool same_layout(const domain::PostItem& before, const domain::PostItem& after) {
    // Copying into PostFields slices off what PostItem adds to it, so those parts don't take part
    // in the comparison. The fields cleared on both copies below compare equal whatever they held.
    domain::PostFields a = before;
    domain::PostFields b = after;
    a.summary.clear();
    b.summary.clear();
    a.updated_at = b.updated_at = 0;
    return a == b;
}

// A value of nothing but white space counts as no template: "  " becomes nullopt. Other values are
// stored as given, surrounding spaces included, since the trimmed text serves only for the test.
std::optional<std::string> stored_template(std::optional<std::string> value) {
    if (!value || base::text::trim(*value).empty()) return std::nullopt;
    return value;
}

}  // namespace

// Starts with an empty snapshot, so load_snapshot has something to return before the first write.
MemoryPostIndex::MemoryPostIndex(std::string base_prefix)
    : snapshot_(std::make_shared<const IndexSnapshot>(IndexSnapshot::empty(std::move(base_prefix)))) {}

std::shared_ptr<const IndexSnapshot> MemoryPostIndex::load_snapshot() const { return snapshot_.load(); }

// The mutex isn't recursive: a method that holds this guard must not call mutate, mutate_posts or
// anything built on them, or it waits for itself.
std::unique_lock<std::mutex> MemoryPostIndex::write_guard() { return std::unique_lock(write_lock_); }

// Publishes with fresh listing views, so no listing made for an earlier snapshot is carried over.
// This suits changes that don't say which posts they touched. The callers here hold the write
// guard.
void MemoryPostIndex::store_snapshot(IndexSnapshot snapshot) {
    publish(std::move(snapshot), std::make_shared<listing_views::ListingViews>());
}

// The snapshot is stored before the counters rise, so whoever sees the new generation also finds a
// snapshot at least that new. Callers hold the write guard, which keeps the numbers sent in
// ascending order.
void MemoryPostIndex::publish(IndexSnapshot snapshot, std::shared_ptr<listing_views::ListingViews> listings,
                              bool layout_kept) {
    snapshot.listings = std::move(listings);
    snapshot_.store(std::make_shared<const IndexSnapshot>(std::move(snapshot)));
    if (!layout_kept) layout_generation_.fetch_add(1);
    // fetch_add returns the value before the addition: with generation_ at 4, g is 5, the number
    // now current. It is sent only while someone listens, so the current number is to be read from
    // generation_, not from the channel.
    const std::uint64_t g = generation_.fetch_add(1) + 1;
    if (generation_tx_.receiver_count() > 0) generation_tx_.send(g);
}

// The guard spans load, change and store; without it two writers could copy the same snapshot and
// the later store would drop the earlier change. If `change` throws, nothing is published.
void MemoryPostIndex::mutate(const std::function<void(IndexSnapshot&)>& change) {
    auto guard = write_guard();
    IndexSnapshot copy = *load_snapshot();
    change(copy);
    store_snapshot(std::move(copy));
}

// `change` returns the ids of the posts it may have altered, added or removed; a missed id would
// leave a stale post in the carried listings. `layout_kept` is a pointer because `change` itself
// may decide the flag: it is read only after `change` has run.
void MemoryPostIndex::mutate_posts(const std::function<std::vector<std::string>(IndexSnapshot&)>& change,
                                   const bool* layout_kept) {
    auto guard = write_guard();
    // Kept beside the copy because the listings must learn which posts they held for the changed
    // ids, and after `change` the copy no longer tells.
    const auto before = load_snapshot();
    IndexSnapshot copy = *before;
    std::vector<std::string> changed_ids = change(copy);
    publish(std::move(copy),
            listing_views::ListingViews::after_change(*before->listings, changed_ids,
                                                      [&](const std::string& id) { return listed_of(*before, id); }),
            layout_kept != nullptr && *layout_kept);
}

// Reports no changed ids, so carried listings are reused as they stand. Use it only for changes
// that leave alone which posts are listed and what those posts hold. It passes no layout flag, so
// the layout generation rises too.
void MemoryPostIndex::mutate_other(const std::function<void(IndexSnapshot&)>& change) {
    mutate_posts([&](IndexSnapshot& s) {
        change(s);
        return std::vector<std::string>{};
    });
}

void MemoryPostIndex::set_base_prefix(std::string base_prefix) {
    mutate_other([&](IndexSnapshot& s) {
        // The new prefix has to be in place before the URLs are rebuilt. Moving out of the
        // captured argument works because `change` is run exactly once.
        s.base_prefix = std::move(base_prefix);
        s.rebuild_urls();
    });
}

void MemoryPostIndex::merge_ref_defs(const std::vector<std::pair<std::string, std::string>>& defs) {
    mutate_other([&](IndexSnapshot& s) {
        for (const auto& [key, value] : defs) {
            // A label that keeps its URL leaves its shard shared with the snapshot before.
            if (const std::string* held = s.ref_defs.find(key); !held || *held != value)
                s.ref_defs.insert_or_assign(key, value);
        }
    });
}

// Builds the snapshot from the input alone, except for the base prefix. The prefix is read under
// the guard, so a concurrent set_base_prefix can't be lost in between. Readers go on with the old
// snapshot while the new one is built.
void MemoryPostIndex::reset_posts(IndexRebuildInput input) {
    auto guard = write_guard();
    std::string prefix = load_snapshot()->base_prefix;
    store_snapshot(IndexSnapshot::from_rebuild(std::move(prefix), std::move(input)));
}

void MemoryPostIndex::upsert_post(domain::PostItem post, std::vector<std::string> aliases) {
    bool layout_kept = false;
    mutate_posts(
        [&](IndexSnapshot& s) {
            const std::string path = normalize_logical_path(post.logical_path);
            // The comparison must come before s.upsert_post, which moves `post` away and replaces
            // the old one. With no old post at the path the flag stays false, so a new post counts
            // as a layout change.
            if (const SharedPost old = s.post_at(path); old && same_layout(*old, post)) {
                const auto* kept_aliases = s.aliases_by_path.find(path);
                // No entry for the path means no aliases, so it equals only an empty list. The
                // comparison heeds order: the same aliases in another order count as a layout
                // change.
                layout_kept = kept_aliases ? *kept_aliases == aliases : aliases.empty();
            }
            // Both ids are needed when a path changes its post: if it held id 1 and now gets id 2,
            // listings must drop 1 and gain 2. When both are the same id it appears twice, which
            // after_change tolerates.
            std::vector<std::string> changed = ids_at(s, post.logical_path);
            changed.push_back(post.id);
            s.upsert_post(std::move(post), std::move(aliases));
            return changed;
        },
        &layout_kept);
}

void MemoryPostIndex::remove_path(std::string_view path) {
    mutate_posts([&](IndexSnapshot& s) {
        std::vector<std::string> changed = ids_at(s, path);
        s.remove_path(path);
        return changed;
    });
}

void MemoryPostIndex::set_folders(dir_config::FolderMap folders) {
    mutate_other([&](IndexSnapshot& s) { s.set_folders(std::move(folders)); });
}

void MemoryPostIndex::set_default_templates(std::optional<std::string> project, std::optional<std::string> theme) {
    mutate_other([&](IndexSnapshot& s) {
        s.default_project_template = stored_template(std::move(project));
        s.default_theme_template = stored_template(std::move(theme));
    });
}

base::async::WatchReceiver<std::uint64_t> MemoryPostIndex::subscribe_generation() const {
    return generation_tx_.subscribe();
}

std::uint64_t MemoryPostIndex::generation_value() const { return generation_.load(); }

std::uint64_t MemoryPostIndex::generation() const { return generation_value(); }

std::uint64_t MemoryPostIndex::layout_generation() const { return layout_generation_.load(); }

std::shared_ptr<const engine::TemplateRoots> MemoryPostIndex::template_roots() const { return template_roots_.load(); }

// Template roots live outside the snapshot: setting them takes no write lock and raises no
// generation. Holders of the earlier pointer keep the earlier roots.
void MemoryPostIndex::set_template_roots(engine::TemplateRoots roots) {
    template_roots_.store(std::make_shared<const engine::TemplateRoots>(std::move(roots)));
}

// Like the queries below, it keeps `s` in a local because SnapshotQueries gets only a raw pointer,
// and a concurrent write may otherwise release the snapshot midway.
SharedPost MemoryPostIndex::find_by_id(std::string_view id) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.find_by_id(id);
}

IndexLookup<SharedPost> MemoryPostIndex::lookup_by_slug(std::string_view slug) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.lookup_by_slug(slug);
}

SharedPost MemoryPostIndex::find_by_path(std::string_view path) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.find_by_path(path);
}

SharedPost MemoryPostIndex::find_by_url_path(std::string_view url) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.find_by_url_path(url);
}

std::optional<std::string> MemoryPostIndex::get_post_url(std::string_view path) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.get_post_url(path);
}

std::optional<std::string> MemoryPostIndex::resolve_url_alias(std::string_view url) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.resolve_url_alias(url);
}

domain::PageOut<SharedPost> MemoryPostIndex::fetch_items(const domain::FetchPostsArgs& query) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.fetch_items(query);
}

std::uint64_t MemoryPostIndex::count_items(const domain::FetchPostsArgs& query) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.count_items(query);
}

std::uint64_t MemoryPostIndex::count_items_side_by_side(const domain::FetchPostsArgs& query) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.count_items_side_by_side(query);
}

bool MemoryPostIndex::check_id_exists(std::string_view id) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.check_id_exists(id);
}

std::optional<std::string> MemoryPostIndex::match_path_by_suffix(std::string_view suffix) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.match_path_by_suffix(suffix);
}

IndexLookup<std::string> MemoryPostIndex::lookup_path_by_suffix(std::string_view suffix) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.lookup_path_by_suffix(suffix);
}

IndexLookup<SharedPost> MemoryPostIndex::lookup_by_title_ci(std::string_view title) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.lookup_by_title_ci(title);
}

std::pair<std::optional<std::string>, std::optional<std::string>> MemoryPostIndex::find_neighbors(
    const domain::FetchPostsArgs& query, std::string_view id) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.find_neighbors(query, id);
}

// A page's breadcrumbs look posts up again on the way: through a view of the same snapshot, so
// they read the state the page was found in (the view is only read; its writes stay out of reach).
base::Result<std::optional<domain::ResolvedPage>> MemoryPostIndex::resolve_page(
    std::string_view url, const config_i18n::I18nResolveContext* context) const {
    const auto s = load_snapshot();
    const PinnedPostIndex view(s, const_cast<MemoryPostIndex&>(*this));
    return SnapshotQueries{s.get(), view, *this}.resolve_page(url, context);
}

base::Result<domain::ResolvedPage> MemoryPostIndex::resolve_page_from_post(
    std::string_view url, SharedPost post, const config_i18n::I18nResolveContext* context) const {
    // The post comes from the caller and may stem from an earlier snapshot, while the lookups made
    // on the way read the one loaded here.
    const auto s = load_snapshot();
    const PinnedPostIndex view(s, const_cast<MemoryPostIndex&>(*this));
    return SnapshotQueries{s.get(), view, *this}.resolve_page_from_post(url, std::move(post), context);
}

std::optional<std::string> MemoryPostIndex::find_ref_def(std::string_view key) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.find_ref_def(key);
}

std::vector<std::pair<std::string, std::string>> MemoryPostIndex::path_url_pairs() const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.path_url_pairs();
}

std::uint64_t MemoryPostIndex::url_count() const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.url_count();
}

SharedPost MemoryPostIndex::find_dir_index_post(std::string_view dir) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.find_dir_index_post(dir);
}

std::optional<std::string> MemoryPostIndex::discover_nav_source(std::string_view dir) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.discover_nav_source(dir);
}

std::optional<std::string> MemoryPostIndex::discover_nav_source_for_entry(std::string_view dir) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.discover_nav_source_for_entry(dir);
}

std::optional<std::string> MemoryPostIndex::match_logical_dir_for_index_url(std::string_view url) const {
    const auto s = load_snapshot();
    return SnapshotQueries{s.get(), *this, *this}.match_logical_dir_for_index_url(url);
}

std::unique_ptr<vantle_publish_core::index::PostIndex> MemoryPostIndex::pinned() {
    return std::make_unique<PinnedPostIndex>(load_snapshot(), *this);
}

void MemoryPostIndex::insert_url_alias(std::string_view url, std::string_view path) {
    // Only the path is normalized here; the URL is passed on as given.
    const std::string p = normalize_logical_path(path);
    mutate_other([&](IndexSnapshot& s) { s.insert_url_alias(std::string(url), p); });
}

}  // namespace vantle_publish_core::memory_index::index
