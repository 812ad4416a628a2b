/*
 * Reloads a theme in two stages, each loaded on the blocking pool and installed from the
 * coroutine. Templates come first and their failure ends the reload; the script renderer follows
 * and cannot turn the result into an error.
 */
#include "serve/hot_load_templates.hpp"

#include "base/log/log.hpp"
#include "render/reload.hpp"
#include "serve/on_pool.hpp"
#include "vantle_publish/serve/log_target.hpp"

namespace vantle_publish::serve {

base::async::Task<base::Result<void>> hot_load_templates(
    base::async::Runtime& io, std::shared_ptr<const publish_runtime::PublishRuntime> runtime) {
    auto load = [&runtime] { return render::reload_templates(*runtime); };
    auto templates = co_await on_pool(io, std::move(load));
    if (!templates) co_return std::unexpected(std::move(templates.error()).context("reload template failed"));
    // Said once the new templates serve, so a page asked for after the line finds them.
    runtime->update_tpls(std::move(*templates));
    base::log::info(kLogTarget, "templates / assets-manifest reloaded");

    auto build = [&runtime] { return render::reload_js_render(*runtime); };
    auto renderer = co_await on_pool(io, std::move(build));
    // Two levels are tested: whether the build succeeded, and whether it produced a renderer at
    // all. In either negative case the installed renderer is left alone.
    if (renderer && *renderer) {
        runtime->update_js_render(std::move(**renderer));
        base::log::info(kLogTarget, "js render reloaded");
    }
    co_return base::Result<void>{};
}

}  // namespace vantle_publish::serve
