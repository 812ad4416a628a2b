/*
 * Lets the Markdown renderer turn inner links into public URLs by asking the engine's asset
 * resolver, with the post path as the starting point. The handler owns a share of the engine and
 * its own copy of the post path, so both live as long as the options keep it.
 */
#include "vantle_publish_core/render/md_callbacks.hpp"

#include "vantle_publish_core/render/render_site.hpp"

namespace vantle_publish_core::render::md_callbacks {

using vantle_markdown::InnerLinkResolution;
using vantle_markdown::inner_link::InnerLinkResolveError;

void setup_inner_link_callback(std::shared_ptr<render::RenderSite> engine, vantle_markdown::MdRenderOptions& options,
                               std::string post_path) {
    options.inner_link_handler =
        [engine = std::move(engine), post_path = std::move(post_path)](
            std::string_view target) -> std::expected<std::optional<InnerLinkResolution>, InnerLinkResolveError> {
        auto assets = engine->assets();
        if (!assets) {
            return std::unexpected(
                InnerLinkResolveError::unresolved(target, "asset resolver: " + assets.error().message()));
        }
        auto url = (*assets)->resolve_inner_link(post_path, target);
        if (!url) return std::unexpected(std::move(url.error()).with_source(post_path));
        // A resolver result without a URL is passed on as no resolution, which is distinct from
        // the error cases above.
        if (!*url) return std::nullopt;
        return InnerLinkResolution{std::move(**url), std::nullopt, std::nullopt};
    };
}

}  // namespace vantle_publish_core::render::md_callbacks
