/*
 * Builds the template context for cards from the page's render arguments and the logical path of
 * the post. Missing page values are only logged, so a context is returned in any case.
 */
#include "render/dcard_context.hpp"

#include "base/log/log.hpp"
#include "vantle_publish_core/render/render_site.hpp"

namespace vantle_publish_core::render::dcard_context {

namespace {

namespace log = base::log;

constexpr std::string_view kTarget = "vantle_publish_core::render::dcard_context";

// Used for log fields only: a missing key reads as empty text, and a value that is not a string is
// shown as its JSON dump.
std::string text_of(const ::vexa::Context& ctx, std::string_view key) {
    const base::json::Value* v = ctx.get(key);
    if (!v) return "";
    return v->is_string() ? v->as_string() : v->dump();
}

}  // namespace

::vexa::Context build_dcard_tpl_ctx(std::string_view logical_path, const ::vexa::Args& vexa_args,
                                    const render::RenderSite& engine) {
    ::vexa::Context ctx;
    // Arguments without the double underscore are left out, so __page_path gets through and title
    // does not.
    vexa_args.for_each([&](std::string_view name, const base::json::Value& value) {
        if (name.size() >= 2 && name.starts_with("__")) ctx.insert(std::string(name), value);
    });
    ctx.insert("__origin_path", base::json::Value(logical_path));

    if (!ctx.get("__page_path")) {
        log::event(log::Level::Warn, kTarget,
                   "dcard: __page_path missing in vexa_args; nested nav_*/post_detail may be wrong",
                   {{"logical_path", logical_path}});
    }
    if (!ctx.get("__page_url")) {
        log::event(log::Level::Debug, kTarget, "dcard: __page_url missing in vexa_args (ok after A2 cache key change)",
                   {{"logical_path", logical_path}});
    }
    // The request id matters to cards rendered by the pool, so its absence is worth a warning only
    // when must_js_render succeeds.
    if (!ctx.get("__request_id") && engine.must_js_render()) {
        log::event(log::Level::Warn, kTarget,
                   "dcard: __request_id missing in vexa_args; JsRender-backed dcard may fail",
                   {{"logical_path", logical_path}});
    }
    log::event(log::Level::Debug, kTarget, "dcard tpl context built",
               {{"logical_path", logical_path},
                {"request_id", text_of(ctx, "__request_id")},
                {"page_path", text_of(ctx, "__page_path")},
                {"page_url", text_of(ctx, "__page_url")}});
    return ctx;
}

}  // namespace vantle_publish_core::render::dcard_context
