/*
 * Completes wiki links and Markdown links from the posts of the index. Both searches fetch the
 * posts, reduce the keyword to a lower-case term and build items whose caption joins title and
 * path. An empty term takes the first posts as they come, while any other term collects ranked
 * candidates that best() sorts and cuts to the item limit.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "base/text/case.hpp"
#include "quillo_utils/rel_path.hpp"
#include "workspace/completion.hpp"
#include "workspace/completion_parts.hpp"

namespace vnkn_serve::workspace::completion {

namespace {

using vantle_publish_core::domain::FetchPostsArgs;
using vantle_publish_core::domain::PostItem;
using vantle_publish_core::domain::PostsOrderBy;
using vantle_publish_core::domain::PostsOrderDirection;
using vantle_publish_core::domain::SharedPost;

// A match with its sort keys: the lower match goes first, then the later updated_at.
struct Candidate {
    std::uint8_t match;
    std::int64_t updated_at;
    CompletionItem item;
};

// With by_update the newest posts are asked for first; otherwise the index's default order stands.
std::vector<SharedPost> query_posts(const vantle_publish_core::index::PostIndex& index, bool by_update) {
    FetchPostsArgs args = completion_posts_query();
    if (by_update) {
        args.order_by = PostsOrderBy::UpdatedAt;
        args.order_direction = PostsOrderDirection::Desc;
    }
    return index.fetch_items(args).items;
}

std::string post_path(const PostItem& post) { return std::string(rel_path::without_leading_slashes(post.logical_path)); }

std::string caption(std::string_view name, std::string_view path) { return fmt::format("{} · {}", name, path); }

// Candidates given as match and time (1, 500), (0, 100), (0, 300) come out as (0, 300), (0, 100),
// (1, 500). Full ties keep the order of the query.
std::vector<CompletionItem> best(std::vector<Candidate> candidates) {
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.match != b.match) return a.match < b.match;
        return a.updated_at > b.updated_at;
    });
    std::vector<CompletionItem> out;
    for (auto& c : candidates) {
        if (out.size() == kMaxLinkItems) break;
        out.push_back(std::move(c.item));
    }
    return out;
}

}  // namespace

// Attribute completion counts its vocabulary over this same query, so a change here alters its
// candidates as well.
FetchPostsArgs completion_posts_query() {
    FetchPostsArgs args;
    args.draft = true;
    args.recursive = true;
    args.include_myself = false;
    args.include_dir_index = false;
    args.offset = 0;
    args.limit = kMaxPosts;
    return args;
}

std::vector<CompletionItem> completion_inner_links(const vantle_publish_core::index::PostIndex& index,
                                                   std::string_view keyword) {
    const std::string term = base::text::to_lower(extract_inner_term(keyword));
    // The views point into the ids of the posts held by `posts` below, which keeps them valid
    // while the loop runs.
    std::unordered_set<std::string_view> seen;
    std::vector<Candidate> candidates;
    std::vector<CompletionItem> first;
    const auto posts = query_posts(index, term.empty());
    for (const auto& post : posts) {
        // Posts that share an id are offered once, and the first in query order wins.
        if (!seen.insert(post->id).second) continue;
        auto item = [&post] {
            const std::string path = post_path(*post);
            return CompletionItem{fmt::format("[[{}]]", post->title), caption(post->title, path)};
        };
        // The posts already come newest first here, so the loop can stop as soon as the list is
        // full.
        if (term.empty()) {
            first.push_back(item());
            if (first.size() == kMaxLinkItems) break;
            continue;
        }
        // For the term "rust", "Rust notes" gets 0 and "Learning Rust" gets 1. A post with the
        // term just in its path, slug or id gets 2, and one without it stays unset and is dropped.
        std::optional<std::uint8_t> match;
        const std::string title = base::text::to_lower(post->title);
        if (title.starts_with(term)) {
            match = 0;
        } else if (contains(title, term)) {
            match = 1;
        } else if (contains(base::text::to_lower(post_path(*post)), term) ||
                   contains(base::text::to_lower(post->slug), term) || contains(base::text::to_lower(post->id), term)) {
            match = 2;
        }
        if (match) candidates.push_back({*match, post->updated_at, item()});
    }
    return term.empty() ? first : best(std::move(candidates));
}

std::vector<CompletionItem> completion_md_links(const vantle_publish_core::index::PostIndex& index,
                                                std::string_view from_file, std::string_view keyword) {
    const std::string term = link_term(keyword);
    std::vector<Candidate> candidates;
    std::vector<CompletionItem> first;
    // Unlike the wiki link search, an empty term lists posts in the index's default order, and
    // posts are not merged by id, since the link goes by path.
    const auto posts = query_posts(index, false);
    for (const auto& post : posts) {
        const std::string path = post_path(*post);
        auto item = [&] { return CompletionItem{rel_path_between(from_file, path), caption(post->title, path)}; };
        if (term.empty()) {
            first.push_back(item());
            if (first.size() == kMaxLinkItems) break;
            continue;
        }
        // A path that starts with the term ranks as high as a title that does, which the wiki link
        // search does not do.
        const auto match = match_of(term, post->title, path);
        if (match) candidates.push_back({*match, post->updated_at, item()});
    }
    return term.empty() ? first : best(std::move(candidates));
}

}  // namespace vnkn_serve::workspace::completion
