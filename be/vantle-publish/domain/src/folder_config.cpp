/*
 * Lays a project's folder settings over a theme's, field by field, so a project that sets one
 * field of a folder keeps the theme's values for the others.
 */
#include "vantle_publish_core/dir_config.hpp"

namespace vantle_publish_core::dir_config {
namespace {

template <class T>
void take_if_set(std::optional<T>& field, const std::optional<T>& other) {
    if (other) field = other;
}

}  // namespace

void FolderConfig::extend(const FolderConfig& other) {
    take_if_set(url_slug, other.url_slug);
    take_if_set(hide_in_url, other.hide_in_url);
    take_if_set(template_, other.template_);
    take_if_set(storage_scatter, other.storage_scatter);
    take_if_set(url_id_suffix, other.url_id_suffix);
    // Queries are joined key by key: {a=1, b=2} extended by {b=3} gives {a=1, b=3}.
    if (other.query) {
        if (!query)
            query = *other.query;
        else
            for (const auto& [key, value] : *other.query) query->insert_or_assign(key, value);
    }
    // An empty list counts as unset, so it cannot clear breadcrumbs that are already there.
    if (other.breadcrumbs && !other.breadcrumbs->empty()) breadcrumbs = other.breadcrumbs;
}

std::optional<FolderMap> merge_theme_project_folder_maps(const std::optional<FolderMap>& theme,
                                                         const std::optional<FolderMap>& project) {
    FolderMap merged = theme.value_or(FolderMap{});
    // operator[] makes a default entry for a folder the theme lacks, and extend then fills it.
    if (project)
        for (const auto& [key, entry] : *project) merged[key].extend(entry);
    if (merged.empty()) return std::nullopt;
    return merged;
}

}  // namespace vantle_publish_core::dir_config
