#pragma once
// The toolkit's template vocabulary for an engine of a loaded template set.

#include "tpls/vexa/asset_functions.hpp"
#include "vexa/vexa.hpp"

namespace tpls::vexa {

// Registers "asset", "assets_prefix", "imgsrc", "t", "data", "script", the Markdown, JSON, list, object and
// regular-expression filters and the tester "empty"; existing names are replaced.
::vexa::Vexa register_fn(::vexa::Vexa engine, SharedContextHandle shared_context);

}  // namespace tpls::vexa
