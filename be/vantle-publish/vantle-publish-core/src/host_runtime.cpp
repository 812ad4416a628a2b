/*
 * Forwards template engines and JS render pools to the publish engine it was created with.
 */
#include "vantle_publish_core/host_runtime.hpp"

#include "vantle_publish_core/engine.hpp"

namespace vantle_publish_core::host_runtime {

// Plain `new` inside a member can reach a non-public constructor, which std::make_shared could
// not.
std::shared_ptr<PublishHostRuntime> PublishHostRuntime::create(std::shared_ptr<engine::PublishEngine> engine) {
    return std::shared_ptr<PublishHostRuntime>(new PublishHostRuntime(std::move(engine)));
}

void PublishHostRuntime::apply_tpls(tpls::vexa::SharedVexa tpls) const { engine_->set_tpls(std::move(tpls)); }

void PublishHostRuntime::apply_js_render(std::shared_ptr<js_render::JsRender> pool) const {
    engine_->set_js_render(std::move(pool));
}

}  // namespace vantle_publish_core::host_runtime
