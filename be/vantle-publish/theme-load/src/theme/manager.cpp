/*
 * Keeps the result of the last good load and puts it on the engine in a separate step, so a caller
 * can load first and apply afterwards, or apply the same bundle again.
 */
#include "vantle_publish_core/theme/manager.hpp"

#include "theme/loader.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/index.hpp"

namespace vantle_publish_core::theme::manager {

base::Result<tpls::vexa::SharedVexa> ThemeManager::load(const std::shared_ptr<engine::PublishEngine>& engine) {
    // The host must be set, as it is dereferenced here; a null setup hook is passed on and
    // skipped.
    auto loaded = loader::DefaultThemeLoader::load(spec, *host, engine, vexa_setup.get());
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    // Taken before the bundle is moved away on the next line.
    tpls::vexa::SharedVexa live = loaded->tpls;
    bundle = std::move(*loaded);
    return live;
}

void ThemeManager::apply_to_engine(engine::PublishEngine& engine) const {
    if (!bundle) return;
    engine.set_tpls(bundle->tpls);
    // Roots come from the current spec, not from the bundle, so a spec changed after loading shows
    // up here. Engine and index get the same roots.
    const engine::TemplateRoots roots{spec.theme_dir, spec.tpls_dir, spec.extend_templates_dir};
    engine.set_template_roots(roots);
    engine.index()->set_template_roots(roots);
    engine.store_lang_bundle(bundle->lang_bundle);
    engine.bump_config_generation();
    if (bundle->theme_config) engine.set_theme_config(*bundle->theme_config);
}

}  // namespace vantle_publish_core::theme::manager
