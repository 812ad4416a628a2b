/*
 * Reads a site's theme and render script anew and puts the results into its engine.
 * reload_templates builds a new theme manager on each call and passes the setup hook along,
 * through which the host's media functions reach the template engine; it undoes a change of
 * language packs if the load fails. reload_js_render builds the worker pool first, then sets the
 * semaphore that limits preview rendering, and leaves installing the renderer to its caller.
 */
#include "render/reload.hpp"

#include "base/async/semaphore.hpp"
#include "base/log/log.hpp"
#include "theme_host/fs_theme_host.hpp"
#include "theme_resolve/theme_resolve.hpp"
#include "vantle_publish_core/js_render/factory.hpp"
#include "vantle_publish_core/parallelism.hpp"
#include "vantle_publish_core/render/media_vexa.hpp"
#include "vantle_publish_core/theme/manager.hpp"

namespace vantle_publish::render {

namespace core = vantle_publish_core;

base::Result<void> vnkp_host_vexa_setup(std::shared_ptr<core::engine::PublishEngine> engine, ::vexa::Vexa& te) {
    core::render::media_vexa::register_host_media_vexa(engine, te);
    return {};
}

base::Result<tpls::vexa::SharedVexa> reload_templates(const publish_runtime::PublishRuntime& runtime) {
    auto spec = theme_resolve::resolve_theme_load_spec(*runtime.serve_args());
    if (!spec) return std::unexpected(std::move(spec.error()));
    core::theme::manager::ThemeManager manager{
        .spec = std::move(*spec),
        .bundle = std::nullopt,
        .host = std::make_shared<const theme_host::FsThemeHost>(),
        .vexa_setup = std::make_shared<const core::theme::types::VexaSetupHook>(&vnkp_host_vexa_setup),
    };
    // The loader hands the engine the new language packs before it reads any template; a load
    // that fails puts the previous ones back, so the engine is left as it was.
    const auto& engine = runtime.engine();
    const auto previous_lang = engine->lang_bundle();
    auto tpls = manager.load(engine);
    if (!tpls) {
        // A load that failed before the packs were swapped leaves the same bundle in place; then
        // there is nothing to put back and the generation is not bumped.
        if (engine->lang_bundle() != previous_lang) {
            engine->store_lang_bundle(previous_lang);
            engine->bump_config_generation();
        }
        return tpls;
    }
    manager.apply_to_engine(*runtime.engine());
    return tpls;
}

base::Result<std::optional<std::shared_ptr<core::js_render::JsRender>>> reload_js_render(
    const publish_runtime::PublishRuntime& runtime) {
    const auto& args = *runtime.serve_args();
    auto script = args.get_js_render_file_path();
    if (!script) return std::unexpected(std::move(script.error()));
    // Having no script is a normal case: the empty optional counts as success, and the engine
    // keeps the semaphore it had.
    if (!*script) return std::nullopt;
    const std::size_t workers = core::js_render::js_render_worker_count(args.env_is_export, args.export_workers);
    auto pool = core::js_render::from_script_path(**script, runtime.engine(), workers);
    if (!pool) return std::unexpected(std::move(pool.error()));
    // Comes after the pool has been built, so that a failed build leaves the old limit in force.
    const std::size_t permits = core::parallelism::preview_render_concurrency(workers);
    runtime.engine()->set_preview_render_semaphore(std::make_shared<base::async::Semaphore>(permits));
    base::log::event(
        base::log::Level::Info, "vantle_publish::render", "preview page render concurrency cap",
        {{"preview_render_permits", permits}, {"js_render_workers", workers}, {"export", args.env_is_export}});
    return std::optional<std::shared_ptr<core::js_render::JsRender>>(std::move(*pool));
}

}  // namespace vantle_publish::render
