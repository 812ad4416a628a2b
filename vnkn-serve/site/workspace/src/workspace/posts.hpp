#pragma once
// The post listing of the open workspace: the editor's form turned into a query of the session's
// post index, its page clamped, and the index's posts turned into the route records.

#include <cstdint>
#include <optional>
#include <string_view>

#include "vantle_publish/workspace_host/workspace_host.hpp"
#include "vantle_publish_core/domain.hpp"
#include "workspace/forms.hpp"
#include "workspace/manager.hpp"
#include "workspace/records.hpp"

namespace vnkn_serve::workspace::posts {

// Page size of a form without "limit", and the range a page size is clamped to.
inline constexpr std::uint64_t kDefaultLimit = 100;
inline constexpr std::uint64_t kMaxLimit = 500;

// "default", "updated_at" or "updatedat", "created_at", "createdat" or "date", "title": trimmed,
// in any ASCII case. Anything else, blank or absent: none (the default order).
std::optional<vantle_publish_core::domain::PostsOrderBy> parse_order_by(std::optional<std::string_view> text);
// "asc" or "desc", trimmed, in any ASCII case; anything else: none (descending).
std::optional<vantle_publish_core::domain::PostsOrderDirection> parse_order_direction(
    std::optional<std::string_view> text);

// One page of the host's posts: folder index posts kept, private ones not dropped, posts under
// "_" names never listed; the generation is read after the query. The in-memory index answers at
// once from one snapshot and cannot fail, so neither can this.
WorkspacePostsOut fetch_posts(const WorkspaceHost& host, const WorkspacePostsForm& form);

}  // namespace vnkn_serve::workspace::posts
