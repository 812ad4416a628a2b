#pragma once
// Loading a theme folder with the project's extension folders into one live template set, its
// language packs and its configuration.

#include <functional>
#include <memory>

#include "base/err/error.hpp"
#include "vantle_publish_core/theme/host.hpp"
#include "vantle_publish_core/theme/types.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::engine {
class PublishEngine;
}

namespace vantle_publish_core::theme::loader {

using types::VexaSetupHook;

class DefaultThemeLoader {
public:
    // Releases template images, publishes the new language packs on the engine (before any
    // template is read), loads the theme, extension and dcard templates, merges the theme API
    // and the hook's registrations, and reads the theme configuration. The first failure ends it.
    static base::Result<types::ThemeBundle> load(const types::ThemeLoadSpec& spec, const host::ThemeHost& host,
                                                 std::shared_ptr<engine::PublishEngine> engine,
                                                 const VexaSetupHook* setup);
};

}  // namespace vantle_publish_core::theme::loader
