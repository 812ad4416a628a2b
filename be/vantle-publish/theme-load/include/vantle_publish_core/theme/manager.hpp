#pragma once
// The last successfully loaded theme bundle of a site and its hand-over to the engine.

#include <memory>
#include <optional>

#include "base/err/error.hpp"
#include "tpls/vexa/shared_vexa.hpp"
#include "vantle_publish_core/theme/host.hpp"
#include "vantle_publish_core/theme/types.hpp"

namespace vantle_publish_core::engine {
class PublishEngine;
}

namespace vantle_publish_core::theme::manager {

// Filled by the caller, with `bundle` empty.
struct ThemeManager {
    types::ThemeLoadSpec spec;
    std::optional<types::ThemeBundle> bundle;
    std::shared_ptr<const host::ThemeHost> host;
    std::shared_ptr<const types::VexaSetupHook> vexa_setup;

    // Loads the theme its load settings name; on success keeps the bundle and answers a holder
    // sharing its live engine.
    // A failure keeps the previous bundle.
    base::Result<tpls::vexa::SharedVexa> load(const std::shared_ptr<engine::PublishEngine>& engine);
    // Stores the bundle's templates, template roots, language packs and theme configuration on
    // the engine; nothing without a bundle.
    void apply_to_engine(engine::PublishEngine& engine) const;
};

}  // namespace vantle_publish_core::theme::manager
