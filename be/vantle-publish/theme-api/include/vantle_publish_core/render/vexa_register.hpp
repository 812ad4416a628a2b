#pragma once
// The theme API on a template engine: the seventeen functions templates and scripts call.

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "vexa/vexa.hpp"

namespace vantle_publish_core::render::vexa_funcs {
class ThemeApiSite;
}

namespace vantle_publish_core::render::vexa_register {

using NamedFunction = std::pair<std::string_view, std::shared_ptr<const ::vexa::Function>>;

// The functions in registration order; the sixteen engine-bound ones hold weak handles, so a
// template set the engine itself keeps does not keep the engine alive.
std::vector<NamedFunction> theme_api_functions(const std::weak_ptr<render::vexa_funcs::ThemeApiSite>& engine);

// Registers every theme function on `te`, replacing functions of the same names.
void register_vexa_extensions(const std::shared_ptr<render::vexa_funcs::ThemeApiSite>& engine, ::vexa::Vexa& te);

}  // namespace vantle_publish_core::render::vexa_register
