#pragma once
// Content cards after rendering: the markers that name a card's manifest, turned into the data
// blocks that announce the cards' scripts and styles to the page.

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "base/err/error.hpp"
#include "vantle_publish_core/js_render.hpp"
#include "vexa/context.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::engine {
class TemplateHolder;
}
namespace vantle_publish_core::render {
class RenderSite;
}

namespace vantle_publish_core::render::dcard {

// One card ready to finish: HTML from its template or script, or a task for the render pool;
// with the template set it was prepared on, where its manifest is looked up.
struct PreparedDcardRender {
    std::variant<std::string, js_render::TaskMeta> render;
    std::shared_ptr<const engine::TemplateHolder> tpls;
};

// The card's body (by `format`: yaml, yml or json) merged under the base context, rendered by
// "{name}.dcard.html", else "{name}.dcard.js", else prepared as the pool task "dcard:{name}".
base::Result<PreparedDcardRender> prepare_dcard_render(const render::RenderSite& engine, std::string_view body,
                                                       std::string_view name, std::string_view format,
                                                       const ::vexa::Context* base_ctx);

// The card script at template `key` run in a fresh script global with the context as `args`;
// its completion value as HTML.
base::Result<std::string> js_render_dcard(const ::vexa::Vexa& te, std::string_view key, const ::vexa::Context& ctx);

// The minified HTML, followed by "<!-- dcard:{manifest key} -->" when the card has a manifest.
base::Result<std::string> finish_dcard_render(std::string_view name, std::string_view html,
                                              const engine::TemplateHolder& tpls);

// One card, from a thread that may block on the render pool.
base::Result<std::string> dcard_replacement(const render::RenderSite& engine, std::string_view body,
                                            std::string_view name, std::string_view format,
                                            const ::vexa::Context* base_ctx);

// One card from a task of the runtime: templates and card scripts render on the task's thread,
// a pool card waits for its reply without blocking it.
boost::asio::awaitable<base::Result<std::string>> dcard_replacement_async(std::shared_ptr<render::RenderSite> engine,
                                                                          std::string body, std::string name,
                                                                          std::string format, ::vexa::Context base_ctx);

// The HTML without its "<!-- dcard:{manifest} -->" markers, followed by one data block per card
// with assets. Any failure is logged and the HTML comes back as it came in.
std::string dcard_assets_process(const render::RenderSite& engine, std::string html);

}  // namespace vantle_publish_core::render::dcard
