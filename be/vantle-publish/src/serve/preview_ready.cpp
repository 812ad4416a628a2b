/*
 * Loads what a preview needs from disk into the runtime, one awaited step after another. A cold
 * reload takes site config, theme config, templates and content index in that order, while the
 * lighter path takes just the theme config and the templates. Path lookups run on the pool because
 * they touch the file system, and each is awaited before the load that needs its path. The first
 * failure ends the task with its own context, and nothing here rolls back the steps already done.
 */
#include "serve/preview_ready.hpp"

#include "base/log/log.hpp"
#include "config/config.hpp"
#include "paths/lexical.hpp"
#include "serve/hot_load_templates.hpp"
#include "serve/log_target.hpp"
#include "serve/on_pool.hpp"
#include "vantle_publish/serve/prepare.hpp"
#include "serve/reload_content_index.hpp"

namespace vantle_publish::serve {

// The same alias as the settings header gives this namespace, so files compiled together agree.
namespace fs = std::filesystem;

namespace {

// The theme folder and its theme file, each failure under its own context (none: unchanged).
base::Result<fs::path> theme_file_of(const ServeArgs& args, const char* theme_dir_context) {
    auto theme = args.get_theme_dir();
    if (!theme) return std::unexpected(std::move(theme.error()).context(theme_dir_context));
    return existing_theme_file(*theme);
}

}  // namespace

// Takes `runtime` by value so that the coroutine frame keeps it alive across every suspension. A
// theme that cannot be found is reported after the site config has been loaded, since the theme is
// looked up second.
base::async::Task<base::Result<void>> cold_reload_preview_runtime(base::async::Runtime& io,
                                                                  std::shared_ptr<publish_runtime::PublishRuntime> runtime) {
    const ServeArgs& args = *runtime->serve_args();
    auto locate = [&args]() -> base::Result<fs::path> {
        base::log::info(kLogTarget, "work dir: {}", paths::path_text(args.must_work_dir()));
        // A failed theme lookup is passed over here, as the result serves the log alone;
        // `find_theme` below repeats the lookup and returns the failure.
        if (auto theme = args.get_theme_dir())
            base::log::info(kLogTarget, "theme dir: {}, dev mode: {}", paths::path_text(*theme), args.theme_dev_log_label());
        return config::vantle_yaml_path(args);
    };
    auto project = co_await on_pool(io, std::move(locate));
    if (!project) co_return std::unexpected(std::move(project.error()));
    base::log::info(kLogTarget, "use vantle config: {}", paths::path_text(*project));
    auto site = co_await config::hot_load_configs(io, runtime, *project, nullptr);
    if (!site) co_return std::unexpected(std::move(site.error()).context("cold_reload: load site config failed"));

    // Capturing `args` by reference works because the lambda is awaited before this frame goes on.
    auto find_theme = [&args] { return theme_file_of(args, "cold_reload: resolve theme dir"); };
    auto theme_file = co_await on_pool(io, std::move(find_theme));
    if (!theme_file) co_return std::unexpected(std::move(theme_file.error()));
    base::log::info(kLogTarget, "use theme config: {}", paths::path_text(*theme_file));
    auto theme = co_await config::hot_load_theme_config(io, runtime, *theme_file, nullptr);
    if (!theme) co_return std::unexpected(std::move(theme.error()).context("cold_reload: load theme config failed"));
    auto templates = co_await hot_load_templates(io, runtime);
    if (!templates) co_return std::unexpected(std::move(templates.error()).context("cold_reload: load templates failed"));
    auto index = co_await reload_content_index(runtime, nullptr);
    if (!index) co_return std::unexpected(std::move(index.error()).context("cold_reload: content index cold_start failed"));
    // Reached after all four loads have succeeded, so a failed reload does not log that
    // preparation is done.
    log_prepare_done(*runtime, PrepareMode::Full);
    co_return base::Result<void>{};
}

// Holds `io` and `args` by reference across suspensions, so the caller must keep both alive until
// the task ends. Site config and content index are left as they are.
base::async::Task<base::Result<void>> ensure_preview_templates(base::async::Runtime& io, const ServeArgs& args,
                                                               std::shared_ptr<publish_runtime::PublishRuntime> runtime) {
    auto find_theme = [&args] { return theme_file_of(args, "resolve theme dir for preview"); };
    auto theme_file = co_await on_pool(io, std::move(find_theme));
    if (!theme_file) co_return std::unexpected(std::move(theme_file.error()));
    base::log::info(kLogTarget, "ensure_preview: use theme config: {}", paths::path_text(*theme_file));
    auto theme = co_await config::hot_load_theme_config(io, runtime, *theme_file, nullptr);
    if (!theme) co_return std::unexpected(std::move(theme.error()).context("ensure_preview: load theme config failed"));
    auto templates = co_await hot_load_templates(io, runtime);
    if (!templates) co_return std::unexpected(std::move(templates.error()).context("ensure_preview: load templates failed"));
    co_return base::Result<void>{};
}

}  // namespace vantle_publish::serve
