#pragma once
// Breadcrumb trails of pages: configured folder entries, folder index posts, the post itself.

#include <optional>
#include <string_view>
#include <vector>

#include "vantle_publish_core/config_i18n.hpp"
#include "vantle_publish_core/dir_config.hpp"
#include "vantle_publish_core/domain.hpp"
#include "vantle_publish_core/index.hpp"

namespace vantle_publish_core::memory_index::breadcrumbs {

// The layer of exactly one folder (not merged with its ancestors); nothing without an entry.
std::optional<dir_config::DirConfigMerge> load_single_dir_layer(std::string_view dir,
                                                                const dir_config::FolderMap& folders);

std::vector<domain::BreadcrumbItem> resolve_breadcrumbs(const vantle_publish_core::index::PostIndex& index,
                                                        const domain::PostItem& post, std::string_view base_prefix,
                                                        const dir_config::FolderMap& folders,
                                                        const config_i18n::I18nResolveContext* context);
std::vector<domain::BreadcrumbItem> resolve_dir_breadcrumbs(const vantle_publish_core::index::PostIndex& index,
                                                            std::string_view dir, std::string_view base_prefix,
                                                            const dir_config::FolderMap& folders,
                                                            const config_i18n::I18nResolveContext* context);
domain::BreadcrumbItem resolve_breadcrumb_entry(const vantle_publish_core::index::PostIndex& index,
                                                const dir_config::Breadcrumb& entry, std::string_view base_prefix,
                                                const config_i18n::I18nResolveContext* context);
// By slug, by title, by path, then as the index post of a top-level folder of that name.
domain::SharedPost resolve_wikilink_post(const vantle_publish_core::index::PostIndex& index, std::string_view target);

}  // namespace vantle_publish_core::memory_index::breadcrumbs
