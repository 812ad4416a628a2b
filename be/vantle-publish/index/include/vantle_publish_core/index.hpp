#pragma once
// The query interface of the post index. The in-memory index answers every query at once from
// one snapshot, so the operations are synchronous; absent answers are null posts or empty optionals.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/err/error.hpp"
#include "vantle_publish_core/config_i18n.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vantle_publish_core/index_lookup.hpp"
#include "vantle_publish_core/template_roots.hpp"

namespace vantle_publish_core::index {

using domain::SharedPost;
using index_lookup::IndexLookup;

class PostIndex {
public:
    virtual ~PostIndex() = default;

    virtual SharedPost find_by_id(std::string_view id) const = 0;
    // The only post with the slug; null when none or several have it.
    SharedPost find_by_slug(std::string_view slug) const;
    virtual IndexLookup<SharedPost> lookup_by_slug(std::string_view slug) const = 0;
    virtual SharedPost find_by_path(std::string_view path) const = 0;
    virtual SharedPost find_by_url_path(std::string_view url) const = 0;
    virtual std::optional<std::string> get_post_url(std::string_view path) const = 0;
    virtual std::optional<std::string> resolve_url_alias(std::string_view url) const = 0;
    virtual domain::PageOut<SharedPost> fetch_items(const domain::FetchPostsArgs& query) const = 0;
    // fetch_items(query).total, without ordering or keeping the listing.
    virtual std::uint64_t count_items(const domain::FetchPostsArgs& query) const = 0;
    virtual bool check_id_exists(std::string_view id) const = 0;
    virtual std::optional<std::string> match_path_by_suffix(std::string_view suffix) const = 0;
    virtual IndexLookup<std::string> lookup_path_by_suffix(std::string_view suffix) const = 0;
    SharedPost find_by_title_ci(std::string_view title) const;
    virtual IndexLookup<SharedPost> lookup_by_title_ci(std::string_view title) const = 0;
    // (previous id, next id) of the post in the listing's order.
    virtual std::pair<std::optional<std::string>, std::optional<std::string>> find_neighbors(
        const domain::FetchPostsArgs& query, std::string_view id) const = 0;
    // The post a URL shows with its template, page parameters and breadcrumbs; nothing for no
    // post. Fails only when no template is configured anywhere. With a language context, configured
    // breadcrumb captions and links are put into its language.
    virtual base::Result<std::optional<domain::ResolvedPage>> resolve_page(
        std::string_view url, const config_i18n::I18nResolveContext* context) const = 0;
    virtual base::Result<domain::ResolvedPage> resolve_page_from_post(
        std::string_view url, SharedPost post, const config_i18n::I18nResolveContext* context) const = 0;
    virtual std::optional<std::string> find_ref_def(std::string_view key) const = 0;
    virtual std::uint64_t generation() const = 0;
    // The generation of every answer but a post's own summary, update time and content scans,
    // which only the post's item and the listings (ordered by update time) hold: a write that
    // changes nothing else of a post already there keeps it. It only grows, and moves on before
    // generation() does.
    virtual std::uint64_t layout_generation() const = 0;
    // (logical path, canonical URL) of every post that has a URL.
    virtual std::vector<std::pair<std::string, std::string>> path_url_pairs() const = 0;
    // path_url_pairs().size(), without copying them.
    virtual std::uint64_t url_count() const = 0;
    virtual SharedPost find_dir_index_post(std::string_view dir) const = 0;
    // The logical path of the navigation note of a folder: its explicit nav_file, else the
    // nearest _nav.md up the folder chain.
    virtual std::optional<std::string> discover_nav_source(std::string_view dir) const = 0;
    // As discover_nav_source, looking for _nav.md only in the folder itself.
    virtual std::optional<std::string> discover_nav_source_for_entry(std::string_view dir) const = 0;
    // The folder whose index URL the URL names, one with a navigation note preferred.
    virtual std::optional<std::string> match_logical_dir_for_index_url(std::string_view url) const = 0;
    virtual void insert_url_alias(std::string_view url, std::string_view path) = 0;
    virtual void set_template_roots(engine::TemplateRoots roots) = 0;
    // A view that answers every query from the index as it is now, so a run of queries reads one
    // state at the cost of one read of the index; its writes go to this index. Lives no longer
    // than this index.
    virtual std::unique_ptr<PostIndex> pinned() = 0;
};

}  // namespace vantle_publish_core::index
