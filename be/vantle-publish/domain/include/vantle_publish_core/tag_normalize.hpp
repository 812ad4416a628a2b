#pragma once
// Tags in a URL-friendly form, hierarchical tags expanded to all their levels.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_publish_core::tag_normalize {

// Letters and numbers of any script kept, every other run of characters one "-", none at the ends.
std::optional<std::string> normalize_tag_segment(std::string_view segment);
// Levels a tag expands to at most; segments past them are dropped. The expansion's size grows
// with the square of the levels, so a note's one long tag could otherwise ask for gigabytes.
inline constexpr std::size_t max_tag_levels = 128;

// "a/b/c" -> a, a__b, a__b__c (the first `max_tag_levels` levels).
std::vector<std::string> expand_normalize_tags(std::string_view tag);
// All expansions in first-seen order, without repeats.
std::vector<std::string> expand_normalize_tag_list(std::vector<std::string> tags);

}  // namespace vantle_publish_core::tag_normalize
