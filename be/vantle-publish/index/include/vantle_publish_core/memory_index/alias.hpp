#pragma once
// Alias URLs and alias keys that a post's front matter declares.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/value.hpp"

namespace vantle_publish_core::memory_index::alias {

// (alias URL, target) pairs: the permalink first, then the url_alias entries in order.
std::vector<std::pair<std::string, std::string>> extract_aliases_from_meta(const base::json::Object& meta,
                                                                           std::string_view target,
                                                                           std::string_view base_prefix);
// The trimmed, lower-cased strings of the `aliases` list.
std::vector<std::string> meta_alias_keys_from_meta(const base::json::Object& meta);

}  // namespace vantle_publish_core::memory_index::alias
