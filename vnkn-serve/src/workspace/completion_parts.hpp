#pragma once
// What the completion channels share: the post query, the term of a Markdown link or image, the
// substring test.

#include <string>
#include <string_view>

#include "vantle_publish_core/domain.hpp"

namespace vnkn_serve::workspace::completion {

// Every listed post, drafts included, folder index posts not, in the index's default order, at
// most kMaxPosts.
vantle_publish_core::domain::FetchPostsArgs completion_posts_query();

// The destination typed after the last "(" (the whole keyword without one), ")" removed at both
// ends, trimmed and lower-cased: "[text](Docs/Gui" gives "docs/gui".
std::string link_term(std::string_view keyword);

inline bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace vnkn_serve::workspace::completion
