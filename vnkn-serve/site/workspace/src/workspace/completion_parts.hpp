#pragma once
// What the completion channels share: the post query (and, from completion_terms.hpp, the term of
// a Markdown link or image, the substring test and the ranking of a match).

#include "vantle_publish_core/domain.hpp"
#include "workspace/completion_terms.hpp"

namespace vnkn_serve::workspace::completion {

// Every listed post, drafts included, folder index posts not, in the index's default order, at
// most kMaxPosts.
vantle_publish_core::domain::FetchPostsArgs completion_posts_query();

}  // namespace vnkn_serve::workspace::completion
