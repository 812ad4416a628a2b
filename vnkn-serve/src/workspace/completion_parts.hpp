#pragma once
// What the completion channels share: the post query, the term of a Markdown link or image, the
// substring test and the ranking of a match.

#include <cstdint>
#include <optional>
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

// How `name` (a title or a file name) and `rel` (its path) match the lower-case `term`, in Unicode
// lower case: 0 either starts with it (also for an empty term), 1 the name holds it, 2 the path
// holds it; nothing otherwise.
std::optional<std::uint8_t> match_of(std::string_view term, const std::string& name, const std::string& rel);

}  // namespace vnkn_serve::workspace::completion
