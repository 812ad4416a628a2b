#pragma once
// Rendering a page or card template by name from the live template engine.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "vexa/context.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::render::vexa {

// The template named `name` (with `suffix`: the first whose name ends with it), rendered with
// the context. A missing template is a ViewError::PageNotFound "template not exist: {name}"; a
// failed render the engine's error within `render_failed_text`.
base::Result<std::string> render_page(const std::shared_ptr<const ::vexa::Vexa>& engine, std::string_view name,
                                      ::vexa::Context context, bool suffix);

// What a template's render failure is wrapped in: "render page failed, context: [{names}]", the
// names of the context's variables joined with ", ". Not their values: the failure may reach a
// page (the preview's error page), and the values hold the whole site configuration.
std::string render_failed_text(const ::vexa::Context& context);

// The first template named `name` or ending with "/" + name.
std::optional<std::string> find_tpl_by_suffix(const ::vexa::Vexa& engine, std::string_view name);

// As find_tpl_by_suffix on the holder's current engine (any holder with `try_vexa()`, such as the
// toolkit's live engine); the holder's error when it has none.
template <class Holder>
base::Result<std::optional<std::string>> lookup_tpl_by_suffix(const Holder& holder, std::string_view name) {
    auto engine = holder.try_vexa();
    if (!engine) return std::unexpected(std::move(engine.error()));
    return find_tpl_by_suffix(**engine, name);
}

}  // namespace vantle_publish_core::render::vexa
