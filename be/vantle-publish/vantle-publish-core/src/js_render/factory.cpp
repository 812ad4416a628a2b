/*
 * Builds a JsRenderPool for a script path and gives it a boot hook that fails once the publish
 * engine is gone.
 */
#include "vantle_publish_core/js_render/factory.hpp"

#include "vantle_publish_core/engine.hpp"

namespace vantle_publish_core::js_render {

base::Result<std::shared_ptr<JsRenderPool>> from_script_path(std::filesystem::path script_path,
                                                             const std::shared_ptr<engine::PublishEngine>& engine,
                                                             std::size_t workers) {
    // The hook holds the engine weakly, so the pool's hook does not keep it alive.
    std::weak_ptr<engine::PublishEngine> weak = engine;
    auto hook = std::make_shared<const BootHook>(
        [weak](JSContext*, JSObject*, const std::shared_ptr<JsRenderContextCache>&) -> base::Result<void> {
            if (!weak.lock()) return base::err::fail("publish engine dropped before js render slot boot");
            return {};
        });
    // Zero workers becomes one.
    return JsRenderPool::create(std::max<std::size_t>(workers, 1), std::move(script_path), std::move(hook));
}

}  // namespace vantle_publish_core::js_render
