#pragma once
// What the publish runtime installs on the publishing engine: a new template set, a new render pool.

#include <memory>

#include "tpls/vexa/shared_vexa.hpp"
#include "vantle_publish_core/js_render.hpp"

namespace vantle_publish_core::engine {
class PublishEngine;
}

namespace vantle_publish_core::host_runtime {

class PublishHostRuntime {
public:
    static std::shared_ptr<PublishHostRuntime> create(std::shared_ptr<engine::PublishEngine> engine);

    void apply_tpls(tpls::vexa::SharedVexa tpls) const;
    // The pool installed before is shut down.
    void apply_js_render(std::shared_ptr<js_render::JsRender> pool) const;

private:
    explicit PublishHostRuntime(std::shared_ptr<engine::PublishEngine> engine) : engine_(std::move(engine)) {}
    std::shared_ptr<engine::PublishEngine> engine_;
};

}  // namespace vantle_publish_core::host_runtime
