/*
 * Looks up a template in the engine's map, by exact name or by suffix, and renders it with the
 * caller's context. Both a missing template and a failed render come back as errors.
 */
#include "render/vexa.hpp"

#include "vantle_publish_core/render/error.hpp"

namespace vantle_publish_core::render::vexa {

base::Result<std::string> render_page(const std::shared_ptr<const ::vexa::Vexa>& engine, std::string_view name,
                                      ::vexa::Context context, bool suffix) {
    // Points at a key inside the engine's own map, so the name is not copied; the caller's shared
    // pointer keeps it alive during the render.
    const std::string* found = nullptr;
    if (suffix) {
        for (const auto& [tpl, _] : engine->templates) {
            if (tpl.ends_with(name)) {
                found = &tpl;
                break;
            }
        }
    } else if (auto it = engine->templates.find(std::string(name)); it != engine->templates.end()) {
        found = &it->first;
    }
    if (!found) {
        return std::unexpected(
            error::ViewError(error::ViewError::PageNotFound{"template not exist: " + std::string(name)}).to_error());
    }
    auto html = engine->render(*found, context);
    if (!html) return std::unexpected(html.error().to_base().context(render_failed_text(context)));
    return std::move(*html);
}

std::string render_failed_text(const ::vexa::Context& context) {
    std::string out = "render page failed, context: [";
    bool first = true;
    for (const auto& [name, value] : context.entries()) {
        if (!first) out += ", ";
        first = false;
        out += name;
    }
    return out + "]";
}

std::optional<std::string> find_tpl_by_suffix(const ::vexa::Vexa& engine, std::string_view name) {
    // The added slash makes the match start at a path part: "card.html" finds "theme/card.html"
    // but not "theme/postcard.html", which the plain suffix test in render_page would accept.
    const std::string needle = "/" + std::string(name);
    for (const auto& [tpl, _] : engine.templates) {
        if (tpl.ends_with(needle) || tpl == name) return tpl;
    }
    return std::nullopt;
}

}  // namespace vantle_publish_core::render::vexa
