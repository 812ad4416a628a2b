/*
 * Brings a theme into a runtime in a fixed order: find the theme file, load its configuration,
 * then load the templates. Each step starts only after the one before it succeeded, and the first
 * error ends the load. The step argument supplies the wording of the log line and of the error
 * contexts.
 */
#include "serve/load_theme.hpp"

#include <fmt/format.h>

#include <string>

#include "base/log/log.hpp"
#include "config/config.hpp"
#include "serve/hot_load_templates.hpp"
#include "serve/on_pool.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/serve/log_target.hpp"
#include "vantle_publish/serve/prepare.hpp"

namespace vantle_publish::serve {

base::async::Task<base::Result<void>> load_theme_and_templates(base::async::Runtime& io, const ServeArgs& args,
                                                               std::shared_ptr<publish_runtime::PublishRuntime> runtime,
                                                               ThemeLoadStep step) {
    // The context is copied into an owned string for the pool job, while `args` is only borrowed
    // and so must stay alive until this coroutine has finished.
    auto find = [&args, context = std::string(step.theme_dir_context)]() -> base::Result<fs::path> {
        auto theme = args.get_theme_dir();
        if (!theme) {
            // An empty context means the caller wants the folder error as it came, without a
            // wrapper.
            if (context.empty()) return std::unexpected(std::move(theme.error()));
            return std::unexpected(std::move(theme.error()).context(context));
        }
        return existing_theme_file(*theme);
    };
    auto file = co_await on_pool(io, std::move(find));
    if (!file) co_return std::unexpected(std::move(file.error()));
    base::log::info(kLogTarget, "{}use theme config: {}", step.log_prefix, paths::path_text(*file));
    auto theme = co_await config::hot_load_theme_config(io, runtime, *file, nullptr);
    if (!theme) {
        co_return std::unexpected(
            std::move(theme.error()).context(fmt::format("{}: load theme config failed", step.stage)));
    }
    auto templates = co_await hot_load_templates(io, runtime);
    if (!templates) {
        // A template failure comes after the configuration step has succeeded, and nothing here
        // undoes that step.
        co_return std::unexpected(
            std::move(templates.error()).context(fmt::format("{}: load templates failed", step.stage)));
    }
    co_return base::Result<void>{};
}

}  // namespace vantle_publish::serve
