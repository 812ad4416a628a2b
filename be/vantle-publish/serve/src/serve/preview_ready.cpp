/*
 * Brings an already open runtime up to date for the preview, either from the project configuration
 * to the index or for the theme alone. The cold reload awaits its steps one after another on the
 * same runtime, and the first failure returns at once, so a theme that fails to load keeps the
 * index from being rebuilt. Both entry points hand the theme work to `load_theme_and_templates`
 * and differ there only in the labels that end up in the log and the error chains.
 */
#include "serve/preview_ready.hpp"

#include "base/log/log.hpp"
#include "config/config.hpp"
#include "serve/load_theme.hpp"
#include "serve/on_pool.hpp"
#include "serve/reload_content_index.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/serve/log_target.hpp"
#include "vantle_publish/serve/prepare.hpp"

namespace vantle_publish::serve {

base::async::Task<base::Result<void>> cold_reload_preview_runtime(
    base::async::Runtime& io, std::shared_ptr<publish_runtime::PublishRuntime> runtime) {
    const ServeArgs& args = *runtime->serve_args();
    // These lookups share one trip to the blocking pool. An unavailable theme folder only drops
    // its log line here; the theme step below is the one that returns that failure, under its own
    // context.
    auto locate = [&args]() -> base::Result<fs::path> {
        base::log::info(kLogTarget, "work dir: {}", paths::path_text(args.must_work_dir()));
        if (auto theme = args.get_theme_dir())
            base::log::info(kLogTarget, "theme dir: {}, dev mode: {}", paths::path_text(*theme),
                            args.theme_dev_log_label());
        return config::vantle_yaml_path(args);
    };
    auto project = co_await on_pool(io, std::move(locate));
    if (!project) co_return std::unexpected(std::move(project.error()));
    base::log::info(kLogTarget, "use vantle config: {}", paths::path_text(*project));
    auto site = co_await config::hot_load_configs(io, runtime, *project, nullptr);
    if (!site) co_return std::unexpected(std::move(site.error()).context("cold_reload: load site config failed"));

    auto theme =
        co_await load_theme_and_templates(io, args, runtime, {"cold_reload", "", "cold_reload: resolve theme dir"});
    if (!theme) co_return std::unexpected(std::move(theme.error()));
    // The null notice selects the cold start, whose failure is returned; with a notice a failure
    // would only be logged.
    auto index = co_await reload_content_index(runtime, nullptr);
    if (!index)
        co_return std::unexpected(std::move(index.error()).context("cold_reload: content index cold_start failed"));
    log_prepare_done(*runtime, PrepareMode::Full);
    co_return base::Result<void>{};
}

base::async::Task<base::Result<void>> ensure_preview_templates(
    base::async::Runtime& io, const ServeArgs& args, std::shared_ptr<publish_runtime::PublishRuntime> runtime) {
    co_return co_await load_theme_and_templates(
        io, args, std::move(runtime), {"ensure_preview", "ensure_preview: ", "resolve theme dir for preview"});
}

}  // namespace vantle_publish::serve
