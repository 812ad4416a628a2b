/*
 * Answers listing queries: a Matcher decides which posts belong, and ListingOrder decides how they
 * follow one another. filter_and_sort reads the query once and drops the posts that fail before
 * sorting the rest, while item_matches builds a Matcher for a single post. Folders are compared
 * without their outer slashes and tags by exact text, case included.
 */
#include "memory_index/filter.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "base/text/white_space.hpp"

namespace vantle_publish_core::memory_index::filter {
namespace {

using domain::PostsOrderBy;
using domain::PostsOrderDirection;

bool has_tag(const domain::PostItem& post, std::string_view tag) {
    return std::find(post.tags.begin(), post.tags.end(), tag) != post.tags.end();
}

template <class T>
int compare(const T& a, const T& b) {
    // Needs only operator< of the type; the result is -1, 0 or 1, so a caller can reverse it by
    // multiplying with -1.
    return a < b ? -1 : b < a ? 1 : 0;
}

// "a/b" of " /a/b/ ": the folder as normalize_logical_dir would give it, without its slashes.
std::string_view folder_inner(std::string_view dir) {
    dir = base::text::trim(dir);
    while (dir.starts_with('/')) dir.remove_prefix(1);
    while (dir.ends_with('/')) dir.remove_suffix(1);
    return dir;
}

// The non-blank entries of a list, trimmed.
std::vector<std::string_view> trimmed(const std::optional<std::vector<std::string>>& items) {
    std::vector<std::string_view> out;
    if (!items) return out;
    for (const auto& item : *items) {
        const std::string_view t = base::text::trim(item);
        if (!t.empty()) out.push_back(t);
    }
    return out;
}

// A query read once, then tried against every post without allocating.
class Matcher {
public:
    // Keeps a reference to the query and views into its strings, so the query must outlive the
    // Matcher. An absent folder means no folder test, while "/" becomes an empty text that stands
    // for the root.
    explicit Matcher(const domain::FetchPostsArgs& query)
        : query_(query),
          folder_(query.dir ? std::optional<std::string_view>(folder_inner(*query.dir)) : std::nullopt),
          tags_(trimmed(query.tags)),
          exclude_tags_(trimmed(query.exclude_tags)),
          exclude_ids_(trimmed(query.exclude_ids)) {}

    bool operator()(const domain::PostItem& post) const {
        // Hides posts with a file or folder name that starts with an underscore, such as
        // "/a/_nav.md", whatever the query asks for.
        if (post.logical_path.find("/_") != std::string::npos) return false;
        if (!query_.draft && post.draft) return false;
        if (folder_ && !in_folder(folder_inner(post.dir))) return false;
        if (!query_.include_dir_index && domain::is_dir_index_url_stem(post.slug, post.logical_path)) return false;
        // One matching tag is enough. A list with only blank entries is empty by now and filters
        // nothing.
        if (!tags_.empty() && std::none_of(tags_.begin(), tags_.end(), [&](auto t) { return has_tag(post, t); }))
            return false;
        if (std::any_of(exclude_tags_.begin(), exclude_tags_.end(), [&](auto t) { return has_tag(post, t); }))
            return false;
        return std::find(exclude_ids_.begin(), exclude_ids_.end(), post.id) == exclude_ids_.end();
    }

private:
    // "/have/" equals "/want/", or begins with it when recursive.
    bool in_folder(std::string_view have) const {
        const std::string_view want = *folder_;
        if (!query_.recursive) return have == want;
        // Without this case a recursive query on the root would miss "a", whose first character is
        // not a slash.
        if (want.empty()) return true;
        // The next character must be a slash, so that "a/b" takes in "a/b/c" but not "a/bc".
        return have.starts_with(want) && (have.size() == want.size() || have[want.size()] == '/');
    }

    const domain::FetchPostsArgs& query_;
    std::optional<std::string_view> folder_;
    std::vector<std::string_view> tags_;
    std::vector<std::string_view> exclude_tags_;
    std::vector<std::string_view> exclude_ids_;
};

}  // namespace

bool item_matches(const domain::PostItem& post, const domain::FetchPostsArgs& query) { return Matcher(query)(post); }

// Without an order or direction in the query, the default order applies, descending.
ListingOrder::ListingOrder(const domain::FetchPostsArgs& query)
    : order_(query.order_by.value_or(PostsOrderBy::Default)),
      direction_(query.order_direction.value_or(PostsOrderDirection::Desc) == PostsOrderDirection::Asc ? 1 : -1) {}

bool ListingOrder::operator()(const domain::PostItem& a, const domain::PostItem& b) const {
    int c = 0;
    switch (order_) {
        case PostsOrderBy::Default:
            // The operands are swapped so that the greater weight comes first in either direction.
            // The direction turns only the update time; title and creation time break ties in
            // ascending order.
            c = compare(b.weight, a.weight);
            if (c == 0) c = direction_ * compare(a.updated_at, b.updated_at);
            if (c == 0) c = compare(a.title, b.title);
            if (c == 0) c = compare(a.created_at, b.created_at);
            break;
        // With updates 10 and 20 in descending order, compare gives -1, which becomes 1, so the
        // post updated at 20 comes first.
        case PostsOrderBy::UpdatedAt: c = direction_ * compare(a.updated_at, b.updated_at); break;
        case PostsOrderBy::CreatedAt: c = direction_ * compare(a.created_at, b.created_at); break;
        case PostsOrderBy::Title: c = direction_ * compare(a.title, b.title); break;
    }
    // Equal posts give false both ways, as the standard sorts require.
    return c < 0;
}

// Works on its own list of shared pointers, none of which may be null since each is dereferenced.
std::vector<domain::SharedPost> filter_and_sort(std::vector<domain::SharedPost> posts,
                                                const domain::FetchPostsArgs& query) {
    const Matcher matches(query);
    std::erase_if(posts, [&](const domain::SharedPost& p) { return !matches(*p); });
    const ListingOrder order(query);
    // A stable sort keeps posts that compare equal in the order they were given, which matters for
    // the orders with a single key.
    std::stable_sort(posts.begin(), posts.end(),
                     [&](const domain::SharedPost& a, const domain::SharedPost& b) { return order(*a, *b); });
    return posts;
}

}  // namespace vantle_publish_core::memory_index::filter
