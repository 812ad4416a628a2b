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

// The listing query of the theme functions.
struct FetchPostsArgs {
    std::optional<std::string> dir;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::vector<std::string>> exclude_tags;
    bool draft = false;
    bool recursive = false;
    bool include_myself = false;
    bool include_dir_index = false;
    std::optional<domain::PostsOrderBy> order_by;
    std::optional<domain::PostsOrderDirection> order_direction;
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
// That JSON read as the index query; the reader's complaint when it does not read.
base::Result<domain::FetchPostsArgs> to_index_query(const FetchPostsArgs& args);

}  // namespace vantle_publish_core::render::vexa_funcs
