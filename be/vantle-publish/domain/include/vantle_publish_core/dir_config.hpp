#pragma once
// Folder settings and their fold from the root down to one directory.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/json/value.hpp"

namespace vantle_publish_core::dir_config {

struct Breadcrumb {
    base::json::Value title;
    std::optional<base::json::Value> url;
    friend bool operator==(const Breadcrumb&, const Breadcrumb&) = default;
};

struct FolderConfig {
    std::optional<std::string> url_slug;
    std::optional<bool> hide_in_url;
    std::optional<std::string> template_;
    std::optional<base::json::Object> query;
    std::optional<bool> storage_scatter;
    std::optional<bool> url_id_suffix;
    std::optional<std::vector<Breadcrumb>> breadcrumbs;
    friend bool operator==(const FolderConfig&, const FolderConfig&) = default;

    // Every field `other` sets replaces this one's; `query` maps merge entry by entry (other's
    // entries win); breadcrumbs are replaced only by a non-empty list.
    void extend(const FolderConfig& other);
};

// Normalised logical directory -> settings.
using FolderMap = std::map<std::string, FolderConfig>;

// The merged settings of one directory, and the shape of one layer during the merge.
struct DirConfigMerge {
    DirConfigMerge() { url_path_names.reserve(20); }

    std::optional<base::json::Object> query;
    std::vector<std::string> url_path_names;
    std::optional<std::string> url_slug;
    std::optional<std::string> template_;
    std::optional<std::vector<Breadcrumb>> breadcrumbs;
    std::optional<std::string> dir_segment;
    bool hide_in_url = false;
    std::optional<bool> storage_scatter;
    std::optional<bool> url_id_suffix;
    friend bool operator==(const DirConfigMerge&, const DirConfigMerge&) = default;
};

using SharedDirConfigMerge = std::shared_ptr<const DirConfigMerge>;

// A copy of the theme's map with each project entry extending the theme's entry of its key (or
// added); none when the result has no entries.
std::optional<FolderMap> merge_theme_project_folder_maps(const std::optional<FolderMap>& theme,
                                                         const std::optional<FolderMap>& project);

// Null as "", a text as itself, anything else as its compact JSON text.
std::string json_value_as_str(const base::json::Value& value);

// "/" for the root, else "/", the trimmed path without outer "/" and "/".
std::string normalize_logical_dir(std::string_view dir);
// The normalised directories from the root down to `dir`.
std::vector<std::string> ancestor_dir_chain(std::string_view dir);
// The last segment of the normalised directory; nothing for the root.
std::optional<std::string> dir_segment_from_logical_path(std::string_view dir);

DirConfigMerge implicit_folder_layer(std::string_view dir);
DirConfigMerge folder_config_to_merge_layer(std::string_view dir, const FolderConfig& config);
std::optional<std::string> url_path_name_for_layer(const DirConfigMerge& layer);
void extend_merge(DirConfigMerge& merged, const DirConfigMerge& layer, bool push_url_name);
DirConfigMerge merge_folder_configs_with_index_gate(std::string_view dir, const FolderMap& folders,
                                                    const std::unordered_set<std::string>& index_dirs);

}  // namespace vantle_publish_core::dir_config
