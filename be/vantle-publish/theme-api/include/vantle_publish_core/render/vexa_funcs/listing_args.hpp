#pragma once
// The argument records of the listing functions, read from a call's argument map.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/err/error.hpp"
#include "base/json/form.hpp"
#include "base/json/value.hpp"
#include "vantle_publish_core/content_resources.hpp"
#include "vantle_publish_core/domain.hpp"

namespace vantle_publish_core::render::vexa_funcs {

// What listings need of the current post ("__post").
struct InnerPost {
    std::string id;
    std::optional<std::string> dir;
};

// The listing query of the theme functions: the index's query, of which a call gives "dir", "tags",
// "exclude_tags", the four flags, "order_by" and "order_direction" (the rest keeps its defaults
// until the listing sets it), and the current post.
struct FetchPostsArgs : domain::FetchPostsArgs {
    std::optional<InnerPost> post;  // "__post"
};

struct FetchPostsPageParams {
    std::uint64_t offset = 0;
    std::uint64_t limit = 50;
};

struct PostsResourcesArgs {
    std::optional<std::vector<content_resources::ContentResourceKind>> kinds;
    std::uint64_t offset = 0;
    std::uint64_t limit = 50;
};

struct PostResourcesArgs {
    std::optional<std::string> id;
    std::optional<std::string> path;
    std::optional<std::vector<content_resources::ContentResourceKind>> kinds;
};

struct PostsDirectorySetArgs {
    std::optional<std::string> prefix;
    std::optional<std::uint64_t> max_depth;
};

// The post whose neighbours are asked for.
struct Params {
    std::string id;
};

const base::json::form::Record<InnerPost>& form_record(std::type_identity<InnerPost>);
const base::json::form::Record<FetchPostsArgs>& form_record(std::type_identity<FetchPostsArgs>);
const base::json::form::Record<FetchPostsPageParams>& form_record(std::type_identity<FetchPostsPageParams>);
const base::json::form::Record<PostsResourcesArgs>& form_record(std::type_identity<PostsResourcesArgs>);
const base::json::form::Record<PostResourcesArgs>& form_record(std::type_identity<PostResourcesArgs>);
const base::json::form::Record<PostsDirectorySetArgs>& form_record(std::type_identity<PostsDirectorySetArgs>);
const base::json::form::Record<Params>& form_record(std::type_identity<Params>);

// The query as the index reads it: "dir", "tags", "exclude_tags", the four flags, "order_by" and
// "order_direction" (absent values as null; the current post is not written).
base::json::Value index_query_json(const FetchPostsArgs& args);
// The index's query of the call: the arguments without the current post (it always converts).
base::Result<domain::FetchPostsArgs> to_index_query(const FetchPostsArgs& args);

}  // namespace vantle_publish_core::render::vexa_funcs
