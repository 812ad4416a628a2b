#pragma once
// What page rendering and the content pipeline read of their site: the post index and content
// reader, the settings and configurations, the host objects, the template engine and the script
// renderer, and the engines of the content pipeline. The engine handle implements it and owns
// everything it hands out; rendering keeps what it gets only for the work at hand.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/json/value.hpp"
#include "vantle_publish_core/config.hpp"
#include "vantle_publish_core/config_i18n.hpp"
#include "vantle_publish_core/engine_hosts.hpp"
#include "vantle_publish_core/js_render.hpp"
#include "vantle_publish_core/render/formula_renderer.hpp"
#include "vantle_publish_core/site.hpp"

namespace vexa {
class Vexa;
}
namespace vantle_publish_core::index {
class PostIndex;
}
namespace vantle_publish_core::render::code_highlight {
class CodeHighlightEngine;
}
namespace vantle_publish_core::render::math_svg {
class MathSvgEngine;
}

namespace vantle_publish_core::render {

class RenderSite {
public:
    virtual ~RenderSite() = default;

    virtual const std::shared_ptr<index::PostIndex>& index() const = 0;
    virtual const std::shared_ptr<engine::ContentReader>& content_reader() const = 0;

    // ---- Settings and configuration, each a whole snapshot
    virtual std::shared_ptr<const site::SiteConfig> site() const = 0;
    // False only when the site allows it and VANTLE_PRIVATE is exactly "1".
    virtual bool should_apply_default_exclude_tags() const = 0;
    virtual std::shared_ptr<const config::ProjectConfig> project_config() const = 0;
    // Two snapshots, the project's first.
    virtual config::PublishConfigs get_configs() const = 0;
    virtual std::uint64_t config_generation() const = 0;
    virtual std::string get_effective_lang_for_request(std::optional<std::string_view> lang) const = 0;
    virtual config_i18n::MaterializeOpts build_materialize_opts(std::optional<std::string_view> lang) const = 0;
    // The merged `config` with translations resolved for the request's language.
    virtual base::json::Object get_materialized_cfg(std::optional<std::string_view> lang) const = 0;
    virtual std::shared_ptr<const base::json::Value> materialized_cfg(std::optional<std::string_view> lang) const = 0;

    // ---- Host objects: "<Name> not configured" while empty
    virtual base::Result<std::shared_ptr<engine::AssetResolver>> assets() const = 0;
    virtual base::Result<std::shared_ptr<engine::MediaBackend>> media_backend() const = 0;
    virtual base::Result<std::shared_ptr<engine::RenderExtensions>> extensions() const = 0;
    virtual base::Result<std::shared_ptr<engine::DcardHost>> dcard_host() const = 0;

    // ---- Templates and scripts
    // The current template set; empty while none is stored.
    virtual std::shared_ptr<const engine::TemplateHolder> template_holder() const = 0;
    // "template engine not initialize" while no template set is stored.
    virtual base::Result<std::shared_ptr<const ::vexa::Vexa>> must_te() const = 0;
    // "js render not initialize" while no script renderer is stored.
    virtual base::Result<std::shared_ptr<js_render::JsRender>> must_js_render() const = 0;

    // ---- Engines of the content pipeline, made by `make` on first use and kept by the site
    virtual std::shared_ptr<code_highlight::CodeHighlightEngine> code_highlight_engine(
        const std::function<std::shared_ptr<code_highlight::CodeHighlightEngine>()>& make) const = 0;
    virtual std::shared_ptr<math_svg::MathSvgEngine> math_svg_engine(
        const std::function<std::shared_ptr<math_svg::MathSvgEngine>()>& make) const = 0;
    // The formula renderer of server-side math; none while formulas keep their placeholders.
    virtual std::shared_ptr<const math_svg::FormulaRenderer> formula_renderer() const = 0;
};

}  // namespace vantle_publish_core::render
