/*
 * Answers lookups, listings, navigation and page resolution by reading the tables of one borrowed
 * snapshot. Ids, paths and URLs are probed by key, and a URL leads through the URL map to a path
 * and from there through post_at to a post. Listings gather one post per id in path order, then
 * filter and sort; fetch_items and find_neighbors share them through s->listings, while the two
 * counting methods scan the posts again. resolve_page chains a URL lookup, the choice of a
 * template, the folder's URL query and the breadcrumbs. A lookup that finds nothing gives null or
 * an empty result; a post without a template gives an error.
 */
#include "memory_index/snapshot_queries.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

#include "base/async/parallel.hpp"
#include "base/log/log.hpp"
#include "base/text/case.hpp"
#include "base/text/debug_quote.hpp"
#include "base/text/white_space.hpp"
#include "memory_index/breadcrumbs.hpp"
#include "memory_index/filter.hpp"
#include "vantle_publish_core/nav_entry.hpp"
#include "vantle_publish_core/path_util.hpp"

namespace vantle_publish_core::memory_index::index {
namespace {

using path_util::normalize_logical_path;
using snapshot::ShardedMap;

// Trims the text and lowers its ASCII letters before the probe, so "  Hello " looks for "hello"
// while other letters must match as they are; the table's keys have to be lowered the same way.
// Blank text is not found without a probe. A hit passes on the whole list, since several posts may
// share one slug or title.
IndexLookup<SharedPost> probe_ci(const snapshot::PerPostMap<snapshot::PostList>& table, std::string_view text) {
    const std::string_view wanted = base::text::trim(text);
    if (wanted.empty()) return IndexLookup<SharedPost>::not_found();
    const snapshot::PostList* posts = table.find(base::text::ascii_lowercase(wanted));
    if (!posts) return IndexLookup<SharedPost>::not_found();
    return IndexLookup<SharedPost>::of(*posts);
}

// Copies the text out of the map, so the result does not depend on the map's storage.
std::optional<std::string> find_text(const ShardedMap<std::string, std::string>& map, const std::string& key) {
    const std::string* text = map.find(key);
    if (!text) return std::nullopt;
    return *text;
}

// Whether the post is the one posts_by_id holds for its id: listings take one post per id.
bool holds_its_id(const IndexSnapshot& s, const SharedPost& post) {
    // Shared pointers are compared, not contents: when two paths carry the same id, only the
    // record that posts_by_id points to passes, and an equal copy fails.
    const SharedPost* by_id = s.posts_by_id.find(post->id);
    return by_id && *by_id == post;
}

// Whether a count of the listing `query` asks for takes the post.
bool counted(const IndexSnapshot& s, const SharedPost& post, const domain::FetchPostsArgs& query) {
    // Applies the one-post-per-id rule that listed_posts applies too, so posts sharing an id are
    // not counted twice.
    return holds_its_id(s, post) && filter::item_matches(*post, query);
}

// One post per id, in path order.
std::vector<SharedPost> listed_posts(const IndexSnapshot& s) {
    std::vector<SharedPost> out;
    out.reserve(s.posts_by_id.size());
    for (const auto& [path, post] : s.posts_by_path) {
        if (holds_its_id(s, post)) out.push_back(post);
    }
    return out;
}

// The posts `query` lists, in its order, made once per snapshot and query.
listing_views::Listing listing(const IndexSnapshot& s, const domain::FetchPostsArgs& query) {
    // The first callback does the full scan, filter and sort; the second turns an id back into
    // this snapshot's post, or null when the id is not listed.
    return s.listings->find_or_make(
        query, [&] { return filter::filter_and_sort(listed_posts(s), query); },
        [&](const std::string& id) { return listed_of(s, id); });
}

// index.md before _index.md before a post that is an index through its slug.
int index_priority(std::string_view logical_path) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is taken as the
    // name.
    std::string_view name = logical_path.substr(logical_path.rfind('/') + 1);
    // Cuts the last extension only: "/docs/_index.md" gives "_index" and priority 1, while
    // "index.en.md" gives "index.en" and priority 2.
    if (auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    if (base::text::eq_ignore_ascii_case(name, "index")) return 0;
    if (base::text::eq_ignore_ascii_case(name, "_index")) return 1;
    return 2;
}

// Keeps a blank template apart from a missing one in the error text: Some("") against None.
std::string shown(const std::optional<std::string>& candidate) {
    return candidate ? "Some(" + base::text::debug_quote(*candidate) + ")" : "None";
}

}  // namespace

SharedPost listed_of(const IndexSnapshot& s, const std::string& id) {
    const SharedPost* post = s.posts_by_id.find(id);
    if (!post) return nullptr;
    // The post must also be the record stored at its own normalized path; if another record has
    // taken that path, the id counts as unlisted.
    return s.post_at(normalize_logical_path((*post)->logical_path)) == *post ? *post : nullptr;
}

// The id is matched exactly, without the trimming and lower-casing that slugs and titles get.
SharedPost SnapshotQueries::find_by_id(std::string_view id) const {
    const SharedPost* post = s->posts_by_id.find(std::string(id));
    return post ? *post : nullptr;
}

IndexLookup<SharedPost> SnapshotQueries::lookup_by_slug(std::string_view slug) const {
    return probe_ci(s->lookups.by_slug_lower, slug);
}

IndexLookup<SharedPost> SnapshotQueries::lookup_by_title_ci(std::string_view title) const {
    return probe_ci(s->lookups.by_title_lower, title);
}

// The trailing slash is tested first, so "docs/" is looked up as a folder even without a leading
// slash. Other text must start with "/", and ".md" is added when absent: "/blog/hello" becomes
// "/blog/hello.md". The test for the ending is case-sensitive.
SharedPost SnapshotQueries::find_by_path(std::string_view path) const {
    const std::string_view t = base::text::trim(path);
    if (t.ends_with('/')) return find_dir_index_post(t);
    if (!t.starts_with('/')) return nullptr;
    const std::string key = normalize_logical_path(t.ends_with(".md") ? std::string(t) : std::string(t) + ".md");
    return s->post_at(key);
}

// Tries the trimmed URL as it stands, then looser spellings that differ in leading slashes.
SharedPost SnapshotQueries::find_by_url_path(std::string_view url) const {
    std::string_view t = base::text::trim(url);
    // The exact key comes first, so a URL stored with its own slashes wins over its variants. A
    // hit ends the search even if post_at then finds no post.
    if (const std::string* path = s->url_map.by_url.find(std::string(t))) return s->post_at(*path);
    // Any URL whose text without its leading "/" is the query's: "/" + r, r itself, or one of "//..." keys.
    while (t.starts_with('/')) t.remove_prefix(1);
    const std::string r(t);
    // The rooted form is preferred: "docs/a.html" misses as it stands, then matches
    // "/docs/a.html".
    for (const std::string& key : {"/" + r, r}) {
        if (const std::string* path = s->url_map.by_url.find(key)) return s->post_at(*path);
    }
    // This table is keyed by the text left after the leading slashes are stripped, and its value
    // is the path.
    const std::string* path = s->lookups.slashed_urls.find(r);
    return path ? s->post_at(*path) : nullptr;
}

// The path is normalized first, so spellings that normalize alike give one answer. A post without
// a canonical URL, such as a draft, gives nothing.
std::optional<std::string> SnapshotQueries::get_post_url(std::string_view path) const {
    return find_text(s->url_map.by_path, normalize_logical_path(path));
}

// Gives a logical path, not a URL, and matches canonical URLs as well as aliases because by_url
// holds both. Unlike find_by_url_path it neither trims nor varies the slashes.
std::optional<std::string> SnapshotQueries::resolve_url_alias(std::string_view url) const {
    return find_text(s->url_map.by_url, std::string(url));
}

domain::PageOut<SharedPost> SnapshotQueries::fetch_items(const domain::FetchPostsArgs& query) const {
    const auto listed = listing(*s, query);
    const std::uint64_t n = listed->size();
    // An offset past the end is pulled back to n, which yields an empty page instead of an invalid
    // range.
    const std::uint64_t start = std::min(n, query.offset);
    // The sum saturates: with start 5 and the largest limit, start + limit would wrap to a small
    // number and cut the page short.
    const std::uint64_t stop = query.limit > std::numeric_limits<std::uint64_t>::max() - start
                                   ? std::numeric_limits<std::uint64_t>::max()
                                   : start + query.limit;
    const std::uint64_t end = std::min(n, stop);
    domain::PageOut<SharedPost> page;
    page.items = listed->slice(start, end);
    page.total = n;
    // Uses the unclamped stop: of 10 posts, offset 0 and limit 4 stop at 4, so more remain; offset
    // 8 and limit 4 stop at 12, so none do.
    page.has_more = stop < n;
    return page;
}

// Counts straight from the path table, without building or sorting a listing and without cutting
// by offset and limit here.
std::uint64_t SnapshotQueries::count_items(const domain::FetchPostsArgs& query) const {
    std::uint64_t n = 0;
    for (const auto& [path, post] : s->posts_by_path) {
        if (counted(*s, post, query)) ++n;
    }
    return n;
}

// Gives the same count as count_items by splitting the path table into runs of 1024 posts and
// adding up their tallies.
std::uint64_t SnapshotQueries::count_items_side_by_side(const domain::FetchPostsArgs& query) const {
    // Where each run of posts begins, in path order; a run ends where the next begins.
    constexpr std::size_t kRun = 1024;
    using Entries = decltype(s->posts_by_path);
    std::vector<Entries::const_iterator> starts;
    std::size_t at = 0;
    for (auto it = s->posts_by_path.begin(); it != s->posts_by_path.end(); ++it, ++at) {
        if (at % kRun == 0) starts.push_back(it);
    }
    // The end is stored as a last entry so that starts[run + 1] exists for the last run. With 2500
    // posts the runs begin at 0, 1024 and 2048, which makes four entries for three runs.
    starts.push_back(s->posts_by_path.end());
    std::atomic<std::uint64_t> n{0};
    auto count_run = [&](std::size_t run) -> base::Result<void> {
        // Each run counts in a local and touches the shared total once, so the threads seldom
        // contend for it.
        std::uint64_t here = 0;
        for (auto it = starts[run]; it != starts[run + 1]; ++it) {
            const auto& post = it->second;
            if (counted(*s, post, query)) ++here;
        }
        // Relaxed order is enough because only the sum matters; the load below relies on
        // run_parallel returning after its runs have ended.
        n.fetch_add(here, std::memory_order_relaxed);
        return {};
    };
    // Two entries mean a single run, counted on the calling thread. An empty snapshot has just the
    // end entry and must not come here, since count_run(0) would read starts[1]; it asks
    // run_parallel for zero runs and the count stays 0.
    if (starts.size() == 2) {
        (void)count_run(0);
    } else {
        (void)base::async::run_parallel(starts.size() - 1, count_run);
    }
    return n.load();
}

bool SnapshotQueries::check_id_exists(std::string_view id) const { return s->posts_by_id.contains(std::string(id)); }

// Looks first for a path that is the suffix itself, then for paths that end in it. The stem is the
// query without ".md", so "guide/a" and "guide/a.md" share one stem.
IndexLookup<std::string> SnapshotQueries::lookup_path_by_suffix(std::string_view suffix) const {
    const std::string q = base::text::to_lower(base::text::trim(suffix));
    if (q.empty()) return IndexLookup<std::string>::not_found();
    const std::string stem = q.ends_with(".md") ? q.substr(0, q.size() - 3) : q;
    // For "guide/a" this tries "/guide/a.md" and "/guide/a". A hit is returned alone, even if
    // deeper paths end the same way, so a path from the root is never ambiguous.
    for (const std::string& candidate : {"/" + stem + ".md", "/" + q, "/" + q + ".md"}) {
        if (s->posts_by_path.contains(candidate)) return IndexLookup<std::string>::of({candidate});
    }
    const std::string tail = "/" + stem + ".md";
    // The table is keyed by file name with its slash: the tail "/guide/a.md" looks up "/a.md",
    // which narrows the scan to paths of that name.
    const snapshot::PathList* named = s->lookups.paths_by_file_name.find(tail.substr(tail.rfind('/')));
    if (!named) return IndexLookup<std::string>::not_found();
    std::vector<std::string> paths;
    for (const auto& path : *named) {
        // The slash that opens the tail keeps matches on whole segments: "/x/guide/a.md" passes
        // and "/myguide/a.md" does not.
        if (base::text::ascii_lowercase(path).ends_with(tail)) paths.push_back(path);
    }
    // std::unique drops only neighbouring duplicates, so the sort has to come first; it also gives
    // a stable order for ambiguous results.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return IndexLookup<std::string>::of(std::move(paths));
}

std::optional<std::string> SnapshotQueries::match_path_by_suffix(std::string_view suffix) const {
    auto found = lookup_path_by_suffix(suffix);
    // An ambiguous suffix is treated like an unknown one; callers who need the alternatives use
    // lookup_path_by_suffix.
    if (!found.found_one()) return std::nullopt;
    return found.one();
}

std::pair<std::optional<std::string>, std::optional<std::string>> SnapshotQueries::find_neighbors(
    const domain::FetchPostsArgs& query, std::string_view id) const {
    const auto listed = listing(*s, query);
    bool found = false;
    const SharedPost* previous = nullptr;
    std::optional<std::string> prev, next;
    // Returning false ends the walk. For posts a, b, c and the id of b: a becomes previous, b sets
    // found and prev = a, and c sets next and stops.
    listed->visit([&](std::size_t, const SharedPost& post) {
        if (found) {
            next = post->id;
            return false;
        }
        // A plain assignment is enough, because this line is reached only while found is still
        // false.
        found = post->id == id;
        if (found && previous) prev = (*previous)->id;
        // Keeps the address of the visited element, so visit has to pass the listing's own
        // records, not temporaries.
        previous = &post;
        return true;
    });
    // At either end of the listing one side stays empty; an id outside the listing leaves both
    // empty.
    if (found) return {prev, next};
    return {};
}

// Three outcomes are kept apart: an empty optional for a URL that leads to no post, an error when
// the post has no usable template, and the page otherwise.
base::Result<std::optional<domain::ResolvedPage>> SnapshotQueries::resolve_page(
    std::string_view url, const config_i18n::I18nResolveContext* context) const {
    SharedPost post = find_by_url_path(url);
    if (!post) return std::optional<domain::ResolvedPage>{};
    auto page = resolve_page_from_post(url, std::move(post), context);
    if (!page) return std::unexpected(std::move(page.error()));
    return std::optional<domain::ResolvedPage>(std::move(*page));
}

base::Result<domain::ResolvedPage> SnapshotQueries::resolve_page_from_post(
    std::string_view url, SharedPost post, const config_i18n::I18nResolveContext* context) const {
    const dir_config::DirConfigMerge* merged = s->merged_for_post(*post);
    // A local copy gives the candidate array an optional to point at even when the folder has no
    // merged settings.
    const std::optional<std::string> folder_template = merged ? merged->template_ : std::nullopt;
    // In order of precedence: the post's own template, its folder's, the project default, the
    // theme default.
    const std::optional<std::string>* candidates[] = {&post->template_, &folder_template, &s->default_project_template,
                                                      &s->default_theme_template};
    const std::string* chosen = nullptr;
    for (const auto* c : candidates) {
        // A blank template counts as absent and the next candidate is tried; the chosen text
        // itself is kept untrimmed.
        if (*c && !base::text::trim(**c).empty()) {
            chosen = &**c;
            break;
        }
    }
    if (!chosen) {
        std::string roots;
        // The roots come from the live index, not from the snapshot, and serve the error text
        // only.
        if (const auto r = live.template_roots()) {
            roots = "; theme_dir=" + r->theme_dir + " tpls_dir=" + r->tpls_dir;
            if (r->extend_templates_dir && !base::text::trim(*r->extend_templates_dir).empty()) {
                roots += " extend_templates_dir=" + *r->extend_templates_dir;
            }
        }
        return base::err::fail("template not configured for url_path=" + std::string(url) +
                               " logical_path=" + post->logical_path + " post.template=" + shown(post->template_) +
                               " folder.template=" + shown(folder_template) +
                               " project.default_template=" + shown(s->default_project_template) +
                               " theme.default_template=" + shown(s->default_theme_template) + roots +
                               "; check vantle.yaml folders.*.template / default_template and theme default_template");
    }
    domain::ResolvedPage page;
    // A page asked for through an alias reports its canonical URL; a post without one, such as a
    // draft, keeps the requested URL.
    page.url_path = get_post_url(post->logical_path).value_or(std::string(url));
    page.logical_path = post->logical_path;
    page.template_ = *chosen;
    if (merged) {
        base::json::Object query = merged->query.value_or(base::json::Object{});
        // Overrides a hash_scatter entry the folder's own query may carry. An empty query leaves
        // url_query unset.
        if (merged->storage_scatter.value_or(false)) query.insert_or_assign("hash_scatter", true);
        if (!query.empty()) page.url_query = std::move(query);
    }
    page.breadcrumbs = breadcrumbs::resolve_breadcrumbs(self, *post, s->base_prefix, *s->folders, context);
    // Moved last, because the template choice, the paths and the breadcrumbs above all read the
    // post.
    page.post = std::move(post);
    return page;
}

std::optional<std::string> SnapshotQueries::find_ref_def(std::string_view key) const {
    return find_text(s->ref_defs, std::string(key));
}

std::vector<std::pair<std::string, std::string>> SnapshotQueries::path_url_pairs() const {
    return {s->url_map.by_path.begin(), s->url_map.by_path.end()};
}

// Counts paths with a canonical URL; aliases live only in by_url and are not included.
std::uint64_t SnapshotQueries::url_count() const { return s->url_map.by_path.size(); }

SharedPost SnapshotQueries::find_dir_index_post(std::string_view dir) const {
    const snapshot::PostList* posts = s->lookups.dir_index_posts.find(dir_config::normalize_logical_dir(dir));
    if (!posts) return nullptr;
    SharedPost best;
    // One above the largest value index_priority returns, so the first post is taken whatever its
    // name. The strict comparison below keeps the earlier post on a tie.
    int best_priority = 3;
    for (const auto& post : *posts) {
        const int p = index_priority(post->logical_path);
        if (p < best_priority) {
            best = post;
            best_priority = p;
        }
    }
    return best;
}

// An explicit nav_file in the folder's merged query comes first, then the _nav.md convention,
// either in the folder alone or up through its ancestors.
std::optional<std::string> SnapshotQueries::nav_source(std::string_view dir, bool up_the_chain) const {
    const std::string d = dir_config::normalize_logical_dir(dir);
    if (const auto* merged = s->merged_for_dir(d)) {
        if (auto n = nav_entry::explicit_nav_file_from_query(merged->query)) {
            const std::string path = normalize_logical_path(*n);
            // A configured file that the index does not hold is logged and passed over, not
            // treated as an error.
            if (s->posts_by_path.contains(path)) return path;
            base::log::event(base::log::Level::Debug, "vantle_publish_core::memory_index::index",
                             up_the_chain ? "explicit nav_file not in index; fall through to _nav.md convention"
                                          : "entry explicit nav_file not in index; try same-dir _nav.md",
                             {{"dir", d}, {"nav_file", *n}});
        }
    }
    std::vector<std::string> chain = up_the_chain ? dir_config::ancestor_dir_chain(d) : std::vector<std::string>{d};
    // The chain runs from the root down, so it is walked backwards to let the nearest folder win:
    // for /a/b/ first /a/b/_nav.md, then /a/_nav.md, then /_nav.md.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const std::string path = normalize_logical_path(nav_entry::same_dir_nav_path(*it));
        if (s->posts_by_path.contains(path)) return path;
    }
    return std::nullopt;
}

std::optional<std::string> SnapshotQueries::discover_nav_source(std::string_view dir) const {
    return nav_source(dir, true);
}

std::optional<std::string> SnapshotQueries::discover_nav_source_for_entry(std::string_view dir) const {
    return nav_source(dir, false);
}

// Works backwards from a URL to a folder by composing the index URL of every merged folder and
// comparing it with the query. Several folders can match, because a folder that adds no URL
// segment shares its parent's URL.
std::optional<std::string> SnapshotQueries::match_logical_dir_for_index_url(std::string_view url) const {
    if (!nav_entry::is_dir_index_url(url)) return std::nullopt;
    const std::string_view p = base::text::trim(url.substr(0, url.find('?')));
    std::string_view prefix = s->base_prefix;
    while (prefix.ends_with('/')) prefix.remove_suffix(1);
    auto without_slashes = [](std::string_view v) {
        while (v.starts_with('/')) v.remove_prefix(1);
        return v;
    };
    std::vector<std::string> candidates;
    for (const auto& [dir, merged] : *s->dir_merged) {
        // With the prefix "/docs/" and the names guide and api this gives
        // "/docs/guide/api/index.html".
        std::string index_url(prefix);
        for (const auto& name : merged->url_path_names) index_url += "/" + name;
        index_url += "/index.html";
        // The second comparison ignores leading slashes, so "docs/guide/index.html" also matches.
        if (index_url == p || without_slashes(index_url) == without_slashes(p)) {
            candidates.push_back(dir_config::normalize_logical_dir(dir));
        }
    }
    if (candidates.empty()) return std::nullopt;
    // Longest first; equal lengths in byte order.
    std::sort(candidates.begin(), candidates.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() > b.size() : a < b;
    });
    // The deepest-first order is kept, but a folder with its own navigation, by note or by
    // setting, beats a longer one without.
    for (const auto& c : candidates) {
        const bool nav_note = s->posts_by_path.contains(normalize_logical_path(nav_entry::same_dir_nav_path(c)));
        const auto* merged = s->merged_for_dir(c);
        if (nav_note || (merged && nav_entry::explicit_nav_file_from_query(merged->query))) return c;
    }
    // No match has navigation, so the longest folder path stands.
    return candidates.front();
}

}  // namespace vantle_publish_core::memory_index::index
