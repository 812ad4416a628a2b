/*
 * Renders one mapped page, first from the theme's template and, when that is missing, through the
 * render script. The page context is seeded before either attempt, and the first step yields a
 * variant: a finished result, or a script task that the coroutine still has to await. HTML from
 * both routes meets in the same last stage, which injects assets and rejects pages with relative
 * links. Failures of either route and of the last stage leave through one function that maps them
 * and, if the page asks for it, logs them.
 */
#include <variant>

#include "base/log/log.hpp"
#include "render/vexa.hpp"
#include "tpls/response.hpp"
#include "vantle_publish_core/js_render.hpp"
#include "vantle_publish_core/js_render/render_async.hpp"
#include "vantle_publish_core/render/inject.hpp"
#include "vantle_publish_core/render/page.hpp"
#include "vantle_publish_core/render/render_site.hpp"

namespace vantle_publish_core::render::page {
namespace {

constexpr std::string_view kTarget = "vantle_publish_core::render::page";

using error::ViewError;

// The member pointer picks which text of each hit is listed, so one loop serves both hrefs and
// link texts. Two hits give "[a, b]", none gives "[]".
std::string joined(const std::vector<error::RelativeLinkHit>& hits, std::string error::RelativeLinkHit::* field) {
    std::string out = "[";
    for (std::size_t i = 0; i < hits.size(); ++i) out += (i ? ", " : "") + hits[i].*field;
    return out + "]";
}

// The page's HTML with assets, or the relative-link failure.
base::Result<domain::PageResponse> finish(const render::RenderSite& engine, const MappedPage& page,
                                          const context::PageContext& page_context, std::string html) {
    // Assets go in before the link check, so links that the injection brings along are checked
    // too.
    auto injected = inject::inject_assets_process(engine, std::move(html), page.page_path);
    if (!injected) return std::unexpected(std::move(injected.error()));
    auto hits = find_relative_links(*injected);
    if (!hits.empty()) {
        error::RelativeLinkReport report{
            context::display_page_url(page.full_request_url),
            page_context.post ? std::optional<std::string>(page_context.post->view.logical_path) : std::nullopt,
            page.template_name, page.template_output, std::move(hits)};
        return std::unexpected(ViewError(ViewError::RelativeLinkNotAllowed{std::move(report)}).to_error());
    }
    return domain::PageResponse{std::move(*injected), page.template_name, page.page_id_output};
}

// The render script's task for a template the theme does not have.
struct ScriptPage {
    std::shared_ptr<js_render::JsRender> pool;
    js_render::TaskMeta task;
};

// Only prepares the task; the script is started later by the coroutine, since this function cannot
// suspend.
base::Result<ScriptPage> script_page(const render::RenderSite& engine, const MappedPage& page,
                                     const context::PageContext& seeded) {
    std::string_view name = page.template_name;
    while (name.starts_with('/')) name.remove_prefix(1);
    while (name.ends_with("index.html")) name.remove_suffix(std::string_view("index.html").size());
    // "/blog/index.html" has become "blog/" by now, and "/index.html" has become empty, which is
    // turned back into "index.html".
    std::string script_name = name.empty() ? "index.html" : std::string(name);
    base::log::debug(kTarget, "fallback to try js render: {}", script_name);
    // Converts a copy, because the caller still needs the context for the relative-link report
    // after the script has run.
    base::json::Object data = context::into_page_data(context::PageContext(seeded));
    auto pool = engine.must_js_render();
    // The template is missing and no script can make the page: a missing page, answered 404 with
    // the same text.
    if (!pool)
        return std::unexpected(tpls::response::BizError{
            tpls::response::BizError::Kind::NotFound,
            pool.error().message(),
            {}}.into_error());
    return ScriptPage{std::move(*pool), {std::move(script_name), std::move(data)}};
}

// Unpacks two layers: an empty optional means there was no script renderer to answer, and the
// outcome inside holds either the HTML or the script's failure.
base::Result<std::string> script_html(std::optional<js_render::TaskOutcome> outcome) {
    if (!outcome) return std::unexpected(ViewError(ViewError::JsRenderNotSetup{}).to_error());
    if (*outcome) return std::move(**outcome);
    const auto& failure = outcome->error();
    // A page the script does not know becomes a view error, the type that the logging and mapping
    // below look for. Other script failures keep their own error.
    if (failure.code == js_render::JsRenderErrorCode::PageNotFound) {
        return std::unexpected(ViewError(ViewError::PageNotFound{failure.display()}).to_error());
    }
    return std::unexpected(failure.to_error());
}

// The template's page, its failure, or on a template miss the render script's task.
using TemplateStep = std::variant<base::Result<std::string>, ScriptPage>;

TemplateStep render_with_vexa(const render::RenderSite& engine, const MappedPage& page,
                              const context::PageContext& seeded, ::vexa::Context extra) {
    extra.extend(context::to_vexa_context(seeded));
    auto te = engine.must_te();
    if (!te) return std::unexpected(std::move(te.error()));
    auto html = vexa::render_page(*te, page.template_name, std::move(extra), false);
    if (html) return html;
    const auto* view = html.error().find<ViewError>();
    // Only a missing page opens the way to the script. A template that fails for another reason
    // returns its own error, so the script does not hide it.
    if (!view || !view->as<ViewError::PageNotFound>()) return html;
    auto script = script_page(engine, page, seeded);
    // Without a render script a folder URL's template miss is left to the folder fallback.
    if (!script && page.folder_try) return html;
    // Without folder_try, the not-found error built for the missing script replaces the template's
    // own.
    if (!script) return std::unexpected(std::move(script.error()));
    return std::move(*script);
}

// With log_failures off the error is mapped just the same, only without a log entry. A post counts
// as resolved when the page carries a template output.
base::Error normalised(const MappedPage& page, base::Error error) {
    if (!page.log_failures) return map_view_error(std::move(error));
    const PageRenderContext identity{page.full_request_url, page.request_path, page.template_name, page.template_output,
                                     page.template_output.has_value()};
    return log_and_map_view_error(identity, std::move(error));
}

}  // namespace

base::Error map_view_error(base::Error error) {
    // The new error is built from the view error alone, so context wrapped around it is not
    // carried over. An error without a view error inside passes through unchanged.
    if (const auto* view = error.find<ViewError>()) return view->to_error();
    return error;
}

base::Error log_and_map_view_error(const PageRenderContext& render, base::Error error) {
    // The pointer looks into the error itself, so everything to be logged must be read before the
    // error is moved at the end. A missing page is logged as a warning and relative links as an
    // error; other kinds are mapped without an entry.
    if (const auto* view = error.find<ViewError>()) {
        if (view->as<ViewError::PageNotFound>()) {
            base::log::event(base::log::Level::Warn, kTarget, "page render failed: template not found",
                             {{"full_request_url", render.full_request_url},
                              {"request_page_path", render.request_page_path},
                              {"template", render.template_},
                              {"resolved_post", render.resolved_post},
                              {"post_template", render.post_template.value_or("-")},
                              {"pipeline", "VexaThenJs"},
                              {"detail", view->display()}});
        } else if (const auto* links = view->as<ViewError::RelativeLinkNotAllowed>()) {
            const auto& r = links->report;
            base::log::event(base::log::Level::Error, kTarget, "page render failed: relative link not allowed",
                             {{"full_request_url", r.page_url},
                              {"source_md", r.source_md.value_or("-")},
                              {"template", r.template_},
                              {"post_template", r.post_template.value_or("-")},
                              {"relative_link_count", r.hits.size()},
                              {"relative_link_hrefs", joined(r.hits, &error::RelativeLinkHit::href)},
                              {"relative_link_texts", joined(r.hits, &error::RelativeLinkHit::link_text)},
                              {"detail", r.format_message()}});
        }
    }
    return map_view_error(std::move(error));
}

// The arguments are taken by value so that the coroutine's frame owns them; references could
// dangle once it is suspended.
boost::asio::awaitable<base::Result<domain::PageResponse>> render_mapped_page(
    std::shared_ptr<render::RenderSite> engine, MappedPage page, context::PageContext page_context,
    ::vexa::Context extra) {
    base::log::debug(kTarget, "url map to template: {}", page.template_name);
    // Set before the seeding and the render, so that the template and the script both see the
    // template's name.
    page_context.tpl_path = page.template_name;
    context::seed_js_render_context(page_context, *engine);
    // Fetched now because the context is moved away on the next line, while the log may still be
    // needed for the script.
    const std::shared_ptr<::vexa::ReadLog> reads = extra.read_log();
    TemplateStep step = render_with_vexa(*engine, page, page_context, std::move(extra));
    if (auto* script = std::get_if<ScriptPage>(&step)) {
        if (reads) reads->unlogged("render script");
        // Named awaitables only: no temporaries live across the suspension.
        auto reply = js_render::render(*script->pool, std::move(script->task));
        // The variant keeps the script's pool alive during the wait. The assignment that follows
        // destroys the ScriptPage, so the script pointer must not be used after it.
        std::optional<js_render::TaskOutcome> outcome = co_await std::move(reply);
        step = script_html(std::move(outcome));
    }
    // Always a result by now: a script task, the only other alternative, was replaced in the
    // branch above.
    auto& html = std::get<base::Result<std::string>>(step);
    if (!html) co_return std::unexpected(normalised(page, std::move(html.error())));
    auto response = finish(*engine, page, page_context, std::move(*html));
    if (!response) co_return std::unexpected(normalised(page, std::move(response.error())));
    co_return response;
}

}  // namespace vantle_publish_core::render::page
