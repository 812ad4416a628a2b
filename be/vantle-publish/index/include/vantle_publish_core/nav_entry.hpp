#pragma once
// Rules for pages entered through a folder: folder-index URLs, a folder's navigation note, the
// `nav_file` page parameter, and the first post a navigation note leads to.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "vantle_publish_core/index.hpp"
#include "vantle_publish_core/nav_tree.hpp"

namespace vantle_publish_core::nav_entry {

// The part before "?", trimmed, is "index.html" or ends with "/index.html".
bool is_dir_index_url(std::string_view url);
// "/_nav.md" for the root, else the normalised folder and "_nav.md".
std::string same_dir_nav_path(std::string_view dir);
bool params_have_nav_file(const base::json::Object& params);
void inject_nav_file_param(base::json::Object& params, const std::optional<std::string>& nav_file);
std::optional<std::string> explicit_nav_file_from_query(const std::optional<base::json::Object>& query);
bool is_external_or_empty_nav_link(std::string_view link);

namespace first_resolvable_nav_post {
// The first post (pre-order) that an internal link of the nodes leads to, navigation notes skipped.
domain::SharedPost walk(const std::vector<nav_tree::NavNode>& nodes, const index::PostIndex& index);
}  // namespace first_resolvable_nav_post

}  // namespace vantle_publish_core::nav_entry
