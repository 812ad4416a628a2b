/*
 * Ties a render pool to a publishing engine through a boot hook that builds a fresh `VantleApi`
 * for each slot. The hook may run long after the pool was created, so it looks the engine up at
 * that moment.
 */
#include "vantle_publish_core/js_render/factory.hpp"

#include "js_render/vantle.hpp"
#include "vantle_publish_core/engine.hpp"

namespace vantle_publish_core::js_render {

std::shared_ptr<const BootHook> vantle_boot_hook(std::weak_ptr<engine::PublishEngine> engine) {
    return std::make_shared<const BootHook>(
        [engine = std::move(engine)](JSContext* cx, JSObject* global,
                                     const std::shared_ptr<JsRenderContextCache>& cache) -> base::Result<void> {
            // The strong handle keeps the engine alive until the installation has returned.
            auto live = engine.lock();
            if (!live) return base::err::fail("publish engine dropped before js render slot boot");
            return vantle::install_vantle(cx, global, vantle::VantleApi::create(live, cache));
        });
}

base::Result<std::shared_ptr<JsRenderPool>> from_script_path(std::filesystem::path script_path,
                                                             const std::shared_ptr<engine::PublishEngine>& engine,
                                                             std::size_t workers) {
    // The shared handle converts to a weak one here, which avoids an ownership cycle.
    return JsRenderPool::create(std::max<std::size_t>(workers, 1), std::move(script_path), vantle_boot_hook(engine));
}

}  // namespace vantle_publish_core::js_render
