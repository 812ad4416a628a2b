/*
 * Works out the effective settings of a logical directory by merging the configs of its ancestors
 * from the root downwards. The directory is normalized and expanded into a chain of paths, each
 * path becomes a layer, and the layers are folded into one result in that order, so deeper folders
 * override or extend shallower ones. The names that form the URL path are gathered during the same
 * pass, subject to an index gate. Folder and index lookups use the normalized form with a slash at
 * both ends.
 */
#include "vantle_publish_core/dir_config.hpp"

#include "base/text/slug.hpp"
#include "base/text/white_space.hpp"

namespace vantle_publish_core::dir_config {
namespace {

// The result is a view into the argument, so the underlying string must outlive it.
std::string_view strip_slashes(std::string_view s) {
    while (s.starts_with('/')) s.remove_prefix(1);
    while (s.ends_with('/')) s.remove_suffix(1);
    return s;
}

void merge_query(std::optional<base::json::Object>& into, const std::optional<base::json::Object>& from) {
    if (!from) return;
    if (!into) {
        into = *from;
        return;
    }
    // Keys from the later layer replace equal keys from earlier ones; other keys stay.
    for (const auto& [key, value] : *from) into->insert_or_assign(key, value);
}

}  // namespace

// "docs/guide" becomes "/docs/guide/", while "", blanks and "///" become "/". Only the ends are
// cleaned; slashes inside the path are left alone.
std::string normalize_logical_dir(std::string_view dir) {
    const std::string_view inner = strip_slashes(base::text::trim(dir));
    if (inner.empty()) return "/";
    return "/" + std::string(inner) + "/";
}

// For "/docs/guide/" the chain is "/", "/docs/", "/docs/guide/". The root comes first and the
// directory itself last, an order the merge depends on.
std::vector<std::string> ancestor_dir_chain(std::string_view dir) {
    const std::string n = normalize_logical_dir(dir);
    std::vector<std::string> chain{"/"};
    if (n == "/") return chain;
    std::string_view rest = strip_slashes(n);
    std::string current = "/";
    while (true) {
        const auto slash = rest.find('/');
        while (current.size() > 1 && current.ends_with('/')) current.pop_back();
        if (current == "/") current.clear();
        current += "/";
        // On the last segment slash is npos, and substr then takes all that remains.
        current += rest.substr(0, slash);
        current += "/";
        chain.push_back(current);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return chain;
}

std::optional<std::string> dir_segment_from_logical_path(std::string_view dir) {
    const std::string n = normalize_logical_dir(dir);
    const std::string_view inner = strip_slashes(n);
    if (inner.empty()) return std::nullopt;
    const auto slash = inner.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? inner : inner.substr(slash + 1);
    if (last.empty()) return std::nullopt;
    return std::string(last);
}

DirConfigMerge implicit_folder_layer(std::string_view dir) {
    DirConfigMerge layer;
    layer.dir_segment = dir_segment_from_logical_path(dir);
    return layer;
}

DirConfigMerge folder_config_to_merge_layer(std::string_view dir, const FolderConfig& config) {
    DirConfigMerge layer = implicit_folder_layer(dir);
    layer.url_slug = config.url_slug;
    layer.template_ = config.template_;
    layer.storage_scatter = config.storage_scatter;
    layer.url_id_suffix = config.url_id_suffix;
    layer.query = config.query;
    layer.hide_in_url = config.hide_in_url.value_or(false);
    // An empty list is dropped, so the layer counts as having no breadcrumbs.
    if (config.breadcrumbs && !config.breadcrumbs->empty()) layer.breadcrumbs = config.breadcrumbs;
    return layer;
}

// An explicit slug wins even when hide_in_url is set. Otherwise a hidden folder, or the root with
// its missing segment, adds no name.
std::optional<std::string> url_path_name_for_layer(const DirConfigMerge& layer) {
    if (layer.url_slug) return std::string(strip_slashes(*layer.url_slug));
    if (layer.hide_in_url || !layer.dir_segment) return std::nullopt;
    return base::text::slugify(*layer.dir_segment);
}

// Must be called from root to leaf. Breadcrumbs accumulate and queries merge by key, while the
// other optional settings are overwritten only when the layer has them.
void extend_merge(DirConfigMerge& merged, const DirConfigMerge& layer, bool push_url_name) {
    if (layer.template_) merged.template_ = layer.template_;
    if (layer.breadcrumbs && !layer.breadcrumbs->empty()) {
        if (!merged.breadcrumbs)
            merged.breadcrumbs = layer.breadcrumbs;
        else
            merged.breadcrumbs->insert(merged.breadcrumbs->end(), layer.breadcrumbs->begin(), layer.breadcrumbs->end());
    }
    merge_query(merged.query, layer.query);
    if (layer.storage_scatter) merged.storage_scatter = layer.storage_scatter;
    if (layer.url_id_suffix) merged.url_id_suffix = layer.url_id_suffix;
    // Unlike the settings above, the slug is not inherited: a layer without one clears it, so the
    // result holds the slug of the last layer.
    merged.url_slug = layer.url_slug;
    if (push_url_name) {
        if (auto name = url_path_name_for_layer(layer)) merged.url_path_names.push_back(std::move(*name));
    }
}

// The gate is the deepest directory in the chain that has an index. For "/docs/guide/api/" with an
// index only in "/docs/guide/", the gate is 2, so docs and guide give URL names and api does so
// only with a non-blank slug. Without a gate, only folders with such a slug are named.
DirConfigMerge merge_folder_configs_with_index_gate(std::string_view dir, const FolderMap& folders,
                                                    const std::unordered_set<std::string>& index_dirs) {
    const auto chain = ancestor_dir_chain(dir);
    std::optional<std::size_t> gate;
    for (std::size_t p = 0; p < chain.size(); ++p) {
        if (index_dirs.contains(chain[p])) gate = p;
    }
    DirConfigMerge merged;
    for (std::size_t p = 0; p < chain.size(); ++p) {
        const auto it = folders.find(chain[p]);
        const bool configured = it != folders.end();
        const DirConfigMerge layer =
            configured ? folder_config_to_merge_layer(chain[p], it->second) : implicit_folder_layer(chain[p]);
        const bool explicit_slug = configured && it->second.url_slug && !base::text::trim(*it->second.url_slug).empty();
        extend_merge(merged, layer, explicit_slug || (gate && p <= *gate));
    }
    return merged;
}

// Strings come back without JSON quotes, null as empty text, and other values as their JSON form,
// such as true or [1,2].
std::string json_value_as_str(const base::json::Value& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return value.as_string();
    return value.dump();
}

}  // namespace vantle_publish_core::dir_config
