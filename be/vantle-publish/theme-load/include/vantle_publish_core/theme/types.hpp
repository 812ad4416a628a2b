#pragma once
// What one theme load needs (folders and the theme's configuration text) and what it yields.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/err/error.hpp"
#include "i18n/lang.hpp"
#include "tpls/vexa/shared_vexa.hpp"
#include "vantle_publish_core/config.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::engine {
class PublishEngine;
}

namespace vantle_publish_core::theme::types {

// Further registrations on the function engine of a load (host media functions, filters); called
// with the site's engine and each template engine the load builds.
using VexaSetupHook = std::function<base::Result<void>(std::shared_ptr<engine::PublishEngine>, ::vexa::Vexa&)>;

// The host's folders of one site.
struct HostPaths {
    std::string themes_root;
    std::string work_dir;
    std::string vantle_dir;
    std::string dist_dir;
};

struct ThemeLoadSpec {
    HostPaths host;
    std::string theme_dir;
    std::string tpls_dir;
    // Where the toolkit reads the assets and image manifests.
    std::string manifest_dir;
    // Images referenced by the templates are released from here before loading.
    std::optional<std::string> tpl_img_dir;
    std::optional<std::string> extend_templates_dir;
    std::optional<std::string> extend_dcard_dir;
    // Scanned for language packs, in order.
    std::vector<std::string> i18n_dirs;
    std::optional<std::string> cdn_prefix;
    std::optional<std::string> js_render_file;
    std::optional<std::string> theme_config_yaml;
};

struct ThemeBundle {
    tpls::vexa::SharedVexa tpls;
    std::optional<config::ThemeConfig> theme_config;
    std::shared_ptr<const i18n::lang::LangBundle> lang_bundle;
};

}  // namespace vantle_publish_core::theme::types
