#pragma once
// The post model and the small records of page resolution, navigation and listings, with the
// helpers that decide URL file names, directory-index posts and listing folders.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "vantle_publish_core/attrs_lex.hpp"
#include "vantle_publish_core/content_resources.hpp"
#include "vantle_publish_core/outgoing_links.hpp"

namespace vantle_publish_core::domain {

using attrs_lex::PostAttrsLex;
using content_resources::ContentResourceRef;
using outgoing_links::OutgoingLinkRef;

// What every view of a post shows, the editor's listing entry included: identity, place, dates,
// draft flag, tags and weight. Each record built on it names these members under its own keys.
struct PostBasics {
    std::string id;
    std::string title;
    std::string logical_path;
    std::string dir;
    std::string slug;
    std::string summary;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    bool draft = false;
    std::vector<std::string> tags;
    std::int64_t weight = 0;
    friend bool operator==(const PostBasics&, const PostBasics&) = default;
};

// The fields that a post, its page view and its listing view share: the basics, the front matter
// the parser did not consume, the requested template and the neighbours.
struct PostFields : PostBasics {
    base::json::Object meta;
    std::optional<std::string> template_;
    std::optional<std::string> prev_id;
    std::optional<std::string> next_id;
    friend bool operator==(const PostFields&, const PostFields&) = default;
};

// One post: its fields and the results of the content scans.
struct PostItem : PostFields {
    std::vector<ContentResourceRef> content_resources;
    std::vector<OutgoingLinkRef> outgoing_links;
    PostAttrsLex attrs_lex;
    std::int64_t content_mtime_ns = 0;
    std::int64_t content_size = 0;
    friend bool operator==(const PostItem&, const PostItem&) = default;
};

using SharedPost = std::shared_ptr<const PostItem>;

struct BreadcrumbItem {
    std::string title;
    std::string url;
    bool is_first = false;
    bool is_last = false;
    friend bool operator==(const BreadcrumbItem&, const BreadcrumbItem&) = default;
};

struct ResolvedPage {
    std::string url_path;
    std::string logical_path;
    SharedPost post;
    std::string template_;
    std::optional<base::json::Object> url_query;
    std::vector<BreadcrumbItem> breadcrumbs;

    // Copies url_query into `target`, keeping entries it already holds.
    void compose_query(base::json::Object& target) const;
};

struct PageResponse {
    std::string body;
    std::optional<std::string> template_path;
    std::optional<std::string> page_id;
};

struct LinkItem {
    std::string caption;
    std::string url;
    friend bool operator==(const LinkItem&, const LinkItem&) = default;
};

enum class PostsOrderBy : std::uint8_t { Default, UpdatedAt, CreatedAt, Title };
enum class PostsOrderDirection : std::uint8_t { Asc, Desc };

struct FetchPostsArgs {
    std::optional<std::string> dir;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::vector<std::string>> exclude_tags;
    bool draft = false;
    bool recursive = false;
    bool include_myself = false;
    bool include_dir_index = false;
    std::optional<std::vector<std::string>> exclude_ids;
    std::optional<PostsOrderBy> order_by;
    std::optional<PostsOrderDirection> order_direction;
    std::uint64_t offset = 0;
    std::uint64_t limit = 50;
    friend bool operator==(const FetchPostsArgs&, const FetchPostsArgs&) = default;
};

// One page of a listing.
template <class T>
struct PageOut {
    std::vector<T> items;
    std::uint64_t total = 0;  // entries that matched before paging
    bool has_more = false;
};

// The URL name before ".html": "index" for a directory index, else the slug (with "-" and the id).
std::string compose_url_file_name(std::string_view slug, std::string_view id, std::string_view logical_path,
                                  bool url_id_suffix);
bool is_dir_index_url_stem(std::string_view stem, std::string_view path);
// "index" or "_index", ignoring ASCII case.
bool is_dir_index_stem_name(std::string_view name);
// The last segment cut before its last "." (a leading dot starts no extension); nothing when it is empty.
std::optional<std::string_view> file_stem_from_logical_path(std::string_view path);
// The absolute logical folder "/a/b/" of a listing, or the message why there is none.
std::expected<std::string, std::string> resolve_posts_list_dir(std::string_view dir,
                                                               std::optional<std::string_view> current_dir);
std::optional<std::vector<std::string>> merge_exclude_tags(std::optional<std::vector<std::string>> exclude_tags,
                                                           bool apply_default);
std::vector<std::string> index_default_exclude_tags();

}  // namespace vantle_publish_core::domain
