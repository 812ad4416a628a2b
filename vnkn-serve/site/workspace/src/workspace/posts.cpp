/*
 * Answers a post listing in one synchronous pass over the host's index. The form's order words are
 * normalised and mapped to enum values, where an unknown word becomes none rather than an error.
 * The query's page is then copied into route records, together with the total and the index
 * generation.
 */
#include "workspace/posts.hpp"

#include <algorithm>
#include <string>

#include "base/text/case.hpp"
#include "base/text/white_space.hpp"

namespace vnkn_serve::workspace::posts {

using vantle_publish_core::domain::PostsOrderBy;
using vantle_publish_core::domain::PostsOrderDirection;

namespace {

// The text trimmed and in lower case; none when blank or absent.
std::optional<std::string> order_word(std::optional<std::string_view> text) {
    // Absent and blank text end alike, so the parsers below handle one empty case: " Title " gives
    // "title", and "  " gives none.
    if (!text) return std::nullopt;
    const std::string_view trimmed = base::text::trim(*text);
    if (trimmed.empty()) return std::nullopt;
    return base::text::ascii_lowercase(trimmed);
}

}  // namespace

// The word "default" gives an explicit value, while an unknown word gives none. " Date " becomes
// "date" and so means CreatedAt.
std::optional<PostsOrderBy> parse_order_by(std::optional<std::string_view> text) {
    const auto word = order_word(text);
    if (!word) return std::nullopt;
    if (*word == "default") return PostsOrderBy::Default;
    if (*word == "updated_at" || *word == "updatedat") return PostsOrderBy::UpdatedAt;
    if (*word == "created_at" || *word == "createdat" || *word == "date") return PostsOrderBy::CreatedAt;
    if (*word == "title") return PostsOrderBy::Title;
    return std::nullopt;
}

// Only the short words count: " DESC " gives Desc, but "descending" gives none.
std::optional<PostsOrderDirection> parse_order_direction(std::optional<std::string_view> text) {
    const auto word = order_word(text);
    if (!word) return std::nullopt;
    if (*word == "asc") return PostsOrderDirection::Asc;
    if (*word == "desc") return PostsOrderDirection::Desc;
    return std::nullopt;
}

WorkspacePostsOut fetch_posts(const WorkspaceHost& host, const WorkspacePostsForm& form) {
    vantle_publish_core::domain::FetchPostsArgs query;
    query.dir = form.dir;
    query.tags = form.tags;
    query.order_by = parse_order_by(form.order_by);
    query.order_direction = parse_order_direction(form.order_direction);
    query.include_dir_index = true;
    query.recursive = form.recursive;
    query.draft = form.include_draft;
    // A missing limit becomes 100, 0 is raised to 1 and 2000 is cut to 500, so a page is never
    // asked for with size zero.
    query.limit = std::clamp<std::uint64_t>(form.limit.value_or(kDefaultLimit), 1, kMaxLimit);
    query.offset = form.offset.value_or(0);
    query.include_myself = false;

    auto page = host.runtime()->index()->fetch_items(query);
    WorkspacePostsOut out;
    // Taken from the index's page, not counted from the items copied below.
    out.total = page.total;
    out.items.reserve(page.items.size());
    for (const auto& post : page.items) {
        // The cast narrows the post to its basic part, so nothing beyond those fields reaches the
        // record.
        out.items.push_back({static_cast<const vantle_publish_core::domain::PostBasics&>(*post)});
    }
    out.index_generation = host.index_generation();
    return out;
}

}  // namespace vnkn_serve::workspace::posts
