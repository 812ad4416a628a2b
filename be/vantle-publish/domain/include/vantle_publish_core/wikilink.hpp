#pragma once
// One wiki link "[[target|label]]" split into its parts.

#include <optional>
#include <string>
#include <string_view>

namespace vantle_publish_core::wikilink {

struct WikiLinkParts {
    std::string target;  // may carry a "#fragment"
    std::optional<std::string> label;
    friend bool operator==(const WikiLinkParts&, const WikiLinkParts&) = default;
};

// The text between the brackets.
WikiLinkParts split_wikilink_inner(std::string_view inner);
// A whole link, white space around it allowed; nothing when it is no link or holds nothing.
std::optional<WikiLinkParts> parse_wikilink(std::string_view text);

}  // namespace vantle_publish_core::wikilink
