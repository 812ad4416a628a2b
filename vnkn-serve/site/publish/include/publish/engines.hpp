#pragma once
// What the service gives the publishing engines it makes: the formula renderer of server-side
// math, backed by the service's typesetting worker.

#include <atomic>
#include <memory>

#include "httpd/app_state.hpp"
#include "vantle_publish_core/render/formula_renderer.hpp"

namespace vantle_publish_core::engine {
class PublishEngine;
}

namespace vantle_typst::packages {
struct RegistrySettings;
}

namespace vnkn_serve::publish {

// Formula batches typeset by `engine`, the LaTeX package taken from the options' cache folder or
// fetched from `registry`. A batch that finds the package missing warns, naming its note, unless
// `told` is set, and sets it.
vantle_publish_core::render::math_svg::FormulaRenderer typst_formula_renderer(
    std::shared_ptr<vantle_typst::engine::Engine> engine, const vantle_typst::packages::RegistrySettings& registry,
    std::shared_ptr<std::atomic_flag> told = {});

// Hands the engine the formula renderer of the service's typesetting worker (the public package
// registry, the warning of a missing package given once for the service's `math_package_told`);
// without a worker the engine keeps none and every formula keeps its placeholder.
void equip_publish_engine(const httpd::AppState& state, vantle_publish_core::engine::PublishEngine& engine);

}  // namespace vnkn_serve::publish
