#pragma once
// The render pool of a theme script for a publishing engine.

#include <cstddef>
#include <filesystem>
#include <memory>

#include "base/err/error.hpp"
#include "vantle_publish_core/js_render/pool.hpp"

namespace vantle_publish_core::engine {
class PublishEngine;
}

namespace vantle_publish_core::js_render {

// Installs `vantle` for the engine in every slot it boots. It keeps the engine only weakly;
// a boot after the engine is gone fails with "publish engine dropped before js render slot boot".
std::shared_ptr<const BootHook> vantle_boot_hook(std::weak_ptr<engine::PublishEngine> engine);

// A pool whose slots boot with the engine's script API. The pool keeps the engine only weakly
// (the engine holds the pool); a slot booted after the engine is gone fails with "publish
// engine dropped before js render slot boot".
base::Result<std::shared_ptr<JsRenderPool>> from_script_path(std::filesystem::path script_path,
                                                             const std::shared_ptr<engine::PublishEngine>& engine,
                                                             std::size_t workers);

}  // namespace vantle_publish_core::js_render
