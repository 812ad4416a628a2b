#pragma once
// The theme of a running site loaded into its engine, and the renderer of its render script.
// Both block on file work; a failure changes nothing in the engine.

#include <memory>
#include <optional>

#include "base/err/error.hpp"
#include "tpls/vexa/shared_vexa.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish_core/js_render.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish::render {

// The template setup hook of every theme load: the host media functions and filters registered on
// `te`, bound to `engine`. Always succeeds.
base::Result<void> vnkp_host_vexa_setup(std::shared_ptr<vantle_publish_core::engine::PublishEngine> engine,
                                        ::vexa::Vexa& te);

// Loads the site's theme through a fresh theme manager and file-system host and installs it in
// the engine (templates, template roots, language packs, theme configuration). The load
// description's or the load's error; the engine is then unchanged.
base::Result<tpls::vexa::SharedVexa> reload_templates(const publish_runtime::PublishRuntime& runtime);

// A renderer of the theme's vantle-render.js with the configured worker count, and a preview
// render semaphore of as many permits (INFO "preview page render concurrency cap"); nothing, and
// no change, without a script. The caller installs the renderer.
base::Result<std::optional<std::shared_ptr<vantle_publish_core::js_render::JsRender>>> reload_js_render(
    const publish_runtime::PublishRuntime& runtime);

}  // namespace vantle_publish::render
