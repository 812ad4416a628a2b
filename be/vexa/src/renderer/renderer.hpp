#pragma once
// One render of a registered template.

#include <string>

#include "vexa/vexa.hpp"

namespace vexa::renderer {

Result<std::string> render(const Template& tpl, const Vexa& engine, const Context& context, bool autoescape);

}  // namespace vexa::renderer
