#pragma once
// Tags in a URL-friendly form, hierarchical tags expanded to all their levels.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_publish_core::tag_normalize {

// Letters and numbers of any script kept, every other run of characters one "-", none at the ends.
std::optional<std::string> normalize_tag_segment(std::string_view segment);
// "a/b/c" -> a, a__b, a__b__c.
std::vector<std::string> expand_normalize_tags(std::string_view tag);
// All expansions in first-seen order, without repeats.
std::vector<std::string> expand_normalize_tag_list(std::vector<std::string> tags);

}  // namespace vantle_publish_core::tag_normalize
