#pragma once
// The JSON and YAML forms of folder settings: reading through the form descriptors, writing in
// declaration order with unset fields left out.

#include <string>
#include <type_traits>

#include "base/json/form.hpp"
#include "base/json/writer.hpp"
#include "vantle_publish_core/dir_config.hpp"

namespace vantle_publish_core::dir_config {

// `title` is required; `url` may be absent or null.
const base::json::form::Record<Breadcrumb>& form_record(std::type_identity<Breadcrumb>);
// Every key optional; `storage_scatter` is also read under `hash_scatter` and `hash_storage`.
const base::json::form::Record<FolderConfig>& form_record(std::type_identity<FolderConfig>);

// {"title", "url"}, `url` null when absent.
void write_json(base::json::Writer& w, const Breadcrumb& crumb);
void write_json(base::json::Writer& w, const FolderConfig& config);
// The folder map as an object keyed by folder.
void write_json(base::json::Writer& w, const FolderMap& folders);
std::string to_json(const FolderConfig& config);

}  // namespace vantle_publish_core::dir_config
