#pragma once
// The project file (`vantle.yaml` of the vantle folder, or the `config` setting) and the theme file
// (`vantle-theme.yaml` of the theme folder): found, read, handed to the engine, and followed by
// the index's default templates and folder rules. A load that fails changes nothing.
//
// Error chains: "load site config failed" / "load theme config failed" over "load config
// failed: {}" / "load theme failed: {}" (the path) over the read error, or over "parse project
// config failed" / "parse theme config failed" over the reader's.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/async/runtime.hpp"
#include "base/err/error.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/serve/serve_args.hpp"
#include "vantle_publish/watcher/file_notify.hpp"
#include "vantle_publish_core/config.hpp"

namespace vantle_publish::config {

using Runtime = std::shared_ptr<publish_runtime::PublishRuntime>;

// The `config` setting, else vantle.yaml of the vantle folder, when anything is there; else WARN
// and error "not found vantle.yaml, expected path: {}".
base::Result<std::filesystem::path> vantle_yaml_path(const serve::ServeArgs& args);

// The file read as UTF-8 and parsed; DEBUG "loaded vantle config: {}" / "loaded theme config:
// {}" with the record as JSON (target `vantle_publish::config`). Blocking.
base::Result<vantle_publish_core::config::ProjectConfig> load_config(const std::filesystem::path& path);
base::Result<vantle_publish_core::config::ThemeConfig> load_theme_config(const std::filesystem::path& path);

// `lang` of vantle.yaml in the vantle folder (always that file): the top-level key when present,
// else `config.lang`; only a text counts. Nothing on any failure. Blocking.
std::optional<std::string> read_default_lang_from_vantle(const serve::ServeArgs& args);

// Whether the theme folder is known and holds a regular file vantle-theme.yaml.
bool theme_hot_reload_available(const serve::ServeArgs& args);

// Reads the file on the blocking pool, replaces the engine's configuration, then the index's
// default templates, then its folder rules (`notice`: the change that caused the reload; none
// at start).
base::async::Task<base::Result<void>> hot_load_configs(base::async::Runtime& rt, Runtime runtime,
                                                       std::filesystem::path path, watcher::SharedNotify notice);
// The same after the read: the outcome of `load_config` made the runtime's.
base::async::Task<base::Result<void>> apply_loaded_configs(
    base::async::Runtime& rt, Runtime runtime, base::Result<vantle_publish_core::config::ProjectConfig> loaded,
    watcher::SharedNotify notice);
base::async::Task<base::Result<void>> hot_load_theme_config(base::async::Runtime& rt, Runtime runtime,
                                                            std::filesystem::path path, watcher::SharedNotify notice);

// The `default_template` values of the engine's two configurations into the index.
void sync_index_default_templates(const publish_runtime::PublishRuntime& runtime);

// The merged folder rules of both configurations into the index. With a notice (a change while
// the site is open) the index is also rebuilt from the posts it holds, on the blocking pool;
// failures are logged, never returned.
base::async::Task<void> sync_effective_folders(base::async::Runtime& rt, Runtime runtime, watcher::SharedNotify notice);

}  // namespace vantle_publish::config
