/*
 * Carries a changed or first-read configuration file into the running site. Both loaders read and
 * parse on the blocking pool, return early on failure so the runtime keeps its previous
 * configuration, and otherwise replace their half of the engine's configuration. The two sync
 * steps then read the merged state back from the runtime, which is why they come after the update.
 */
#include "config/config.hpp"

#include "serve/on_pool.hpp"

namespace vantle_publish::config {

namespace fs = std::filesystem;
using serve::on_pool;

base::async::Task<base::Result<void>> hot_load_configs(base::async::Runtime& rt, Runtime runtime, fs::path path,
                                                       watcher::SharedNotify notice) {
    auto load = [path] { return load_config(path); };
    auto project = co_await on_pool(rt, std::move(load));
    co_return co_await apply_loaded_configs(rt, std::move(runtime), std::move(project), std::move(notice));
}

base::async::Task<base::Result<void>> apply_loaded_configs(
    base::async::Runtime& rt, Runtime runtime, base::Result<vantle_publish_core::config::ProjectConfig> loaded,
    watcher::SharedNotify notice) {
    // Nothing has been touched yet at this point, so a broken file leaves configuration, templates
    // and folder rules as they were.
    if (!loaded) co_return std::unexpected(std::move(loaded.error()).context("load site config failed"));
    runtime->update_project_config(std::move(*loaded));
    sync_index_default_templates(*runtime);
    co_await sync_effective_folders(rt, runtime, std::move(notice));
    co_return base::Result<void>{};
}

base::async::Task<base::Result<void>> hot_load_theme_config(base::async::Runtime& rt, Runtime runtime, fs::path path,
                                                            watcher::SharedNotify notice) {
    auto load = [path] { return load_theme_config(path); };
    auto theme = co_await on_pool(rt, std::move(load));
    if (!theme) co_return std::unexpected(std::move(theme.error()).context("load theme config failed"));
    runtime->update_theme_config(std::move(*theme));
    sync_index_default_templates(*runtime);
    co_await sync_effective_folders(rt, runtime, std::move(notice));
    co_return base::Result<void>{};
}

void sync_index_default_templates(const publish_runtime::PublishRuntime& runtime) {
    // Both values are sent on every call, so reloading one file passes the other's along too; a
    // configuration not loaded, or without a default template, sends none.
    const auto configs = runtime.get_configs();
    std::optional<std::string> project = configs.project ? configs.project->default_template : std::nullopt;
    std::optional<std::string> theme = configs.theme ? configs.theme->default_template : std::nullopt;
    runtime.index()->set_default_templates(std::move(project), std::move(theme));
}

}  // namespace vantle_publish::config
