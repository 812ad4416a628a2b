/*
 * Turns one content card (a name, a YAML or JSON body and an optional page context) into minified
 * HTML. prepare_dcard_render does the shared first half: it parses the body, builds the context
 * and looks for an html template, then for a js script, and leaves a task for the JS render pool
 * if neither exists. The two replacement functions then settle that task, one blocking and one as
 * a coroutine, and on success both end in finish_dcard_render. That last step needs the template
 * holder the lookups used, so the holder travels with the prepared result.
 */
#include "vantle_publish_core/render/dcard.hpp"

#include "base/html/minify.hpp"
#include "base/json/reader.hpp"
#include "base/text/utf8.hpp"
#include "base/yaml/yaml.hpp"
#include "render/vexa.hpp"
#include "tpls/js/script_threads.hpp"
#include "vantle_publish_core/js_render/render_async.hpp"
#include "vantle_publish_core/render/render_site.hpp"

namespace vantle_publish_core::render::dcard {

namespace {

using base::json::Object;
using base::json::Value;

// Parse and type errors quote the whole body, while an unknown format fails without the body being
// read at all.
base::Result<Object> parse_body(std::string_view body, std::string_view format) {
    if (format == "yml" || format == "yaml") {
        auto value = base::yaml::parse_json(body);
        if (!value)
            return std::unexpected(
                std::move(value.error()).context("invalid dcard yaml content: " + std::string(body)));
        // A blank YAML body stands for a card without fields, so null and the empty string both
        // give an empty object. The JSON branch has no such case: there a body of null fails as
        // not an object.
        if (value->is_null()) return Object{};
        if (value->is_string() && value->as_string().empty()) return Object{};
        if (!value->is_object()) {
            return std::unexpected(
                base::Error("not a mapping").context("invalid dcard yaml content: " + std::string(body)));
        }
        return std::move(value->as_object());
    }
    if (format == "json") {
        auto value = base::json::parse(body);
        if (!value)
            return std::unexpected(
                std::move(value.error()).context("invalid json dcard content: " + std::string(body)));
        if (!value->is_object()) {
            return std::unexpected(
                base::Error("not an object").context("invalid json dcard content: " + std::string(body)));
        }
        return std::move(value->as_object());
    }
    return base::err::fail("invalid dcard context format");
}

// The completion value of a card script as HTML.
base::Result<std::string> value_html(const Value& value) {
    // A string is returned bare, but strings inside an array or object go through dump and keep
    // their JSON quotes: an array of "a" and 1 gives "a",1 and an object with k set to "v" gives
    // k: "v". Null is refused, so a script with no usable value is reported instead of leaving an
    // empty card.
    switch (value.kind()) {
        case base::json::Kind::Null: return base::err::fail("invalid dcard return value: Null");
        case base::json::Kind::Bool: return std::string(value.as_bool() ? "true" : "false");
        case base::json::Kind::String: return value.as_string();
        case base::json::Kind::Array: {
            std::string out;
            for (const auto& item : value.as_array()) out += (out.empty() ? "" : ",") + item.dump();
            return out;
        }
        case base::json::Kind::Object: {
            std::string out;
            for (const auto& [key, item] : value.as_object())
                out += (out.empty() ? "" : " ") + key + ": " + item.dump();
            return out;
        }
        default: return value.dump();
    }
}

// Execute only leaves the switch; it is handled after it, where the text of a limit, if one is
// set, takes the place of the general failure text.
base::Error script_failure(const tpls::js::ScriptFailure& failure) {
    switch (failure.kind) {
        case tpls::js::ScriptFailure::Kind::Runtime:
            return base::Error(failure.text).context("init scirpt runtime failed");
        case tpls::js::ScriptFailure::Kind::Context:
            return base::Error(failure.text).context("init scirpt context failed");
        case tpls::js::ScriptFailure::Kind::PassArguments:
            return base::Error(failure.text).context("pass argument to script failed");
        case tpls::js::ScriptFailure::Kind::Execute: break;
    }
    return base::Error("execute script failed: " + failure.limit.value_or(failure.text));
}

// There are two layers to unwrap: an empty optional is reported as a missing pool, and an outcome
// that holds an error is converted to the base error type.
base::Result<std::string> pool_html(std::optional<js_render::TaskOutcome> outcome) {
    if (!outcome) return base::err::fail("js render not setup");
    if (!*outcome) return std::unexpected(outcome->error().to_error());
    return std::move(**outcome);
}

}  // namespace

base::Result<std::string> js_render_dcard(const ::vexa::Vexa& te, std::string_view key, const ::vexa::Context& ctx) {
    // The first name that ends with the key wins, so the order of the templates decides between
    // several matches. A full template name, which is what prepare_dcard_render passes, matches
    // itself.
    const std::string* name = nullptr;
    for (const auto& [tpl_name, tpl] : te.templates) {
        if (std::string_view(tpl_name).ends_with(key)) {
            name = &tpl_name;
            break;
        }
    }
    if (!name) return base::err::fail("not found dcard context: " + std::string(key));
    // The script text is itself rendered as a template, with an empty context, so the card's
    // fields are not substituted into it. They reach the script as JSON arguments in the run
    // below.
    auto source = te.render(*name, ::vexa::Context());
    if (!source)
        return std::unexpected(source.error().to_base().context("render dcard failed: fetch js contents failed"));
    auto result = tpls::js::shared_script_threads().run_fresh(
        {.source = std::move(*source), .file_name = "eval_script", .args = ctx.to_json()});
    if (!result) return std::unexpected(script_failure(result.error()));
    return value_html(*result);
}

base::Result<PreparedDcardRender> prepare_dcard_render(const render::RenderSite& engine, std::string_view body,
                                                       std::string_view name, std::string_view format,
                                                       const ::vexa::Context* base_ctx) {
    auto fields = parse_body(body, format);
    if (!fields) return std::unexpected(std::move(fields.error()));
    auto ctx = ::vexa::Context::from_value(Value(std::move(*fields)));
    if (!ctx) return base::err::fail("invalid dcard context: " + std::string(name));
    // Extends with a copy, so the caller's context stays as it was and can serve further cards.
    if (base_ctx) ctx->extend(::vexa::Context(*base_ctx));

    auto tpls = engine.template_holder();
    if (!tpls) return base::err::fail("not template initialize");
    const std::string card(name);
    auto key = render::vexa::lookup_tpl_by_suffix(*tpls, card + ".dcard.html");
    if (!key) return std::unexpected(std::move(key.error()));
    // The js name is looked up only when no html template matched, so html wins where a card has
    // both.
    if (!*key) {
        key = render::vexa::lookup_tpl_by_suffix(*tpls, card + ".dcard.js");
        if (!key) return std::unexpected(std::move(key.error()));
    }
    // With neither file the card goes to the pool: the name chart gives a task called dcard:chart
    // with the context as its data. Returning here, before must_te, means such a card does not
    // need the template engine.
    if (!*key) {
        Value data = std::move(*ctx).into_json();
        if (!data.is_object()) return base::err::fail("invalid dcard context");
        return PreparedDcardRender{js_render::TaskMeta{"dcard:" + card, std::move(data.as_object())}, std::move(tpls)};
    }
    auto te = engine.must_te();
    if (!te) return std::unexpected(std::move(te.error()));
    // The ending of the found name tells which lookup succeeded. Only one arm runs, so moving the
    // context into render_page cannot empty it for the script arm.
    base::Result<std::string> html = std::string_view(**key).ends_with(".html")
                                         ? render::vexa::render_page(*te, **key, std::move(*ctx), true)
                                         : js_render_dcard(**te, **key, *ctx);
    if (!html) return std::unexpected(std::move(html.error()));
    return PreparedDcardRender{std::move(*html), std::move(tpls)};
}

base::Result<std::string> finish_dcard_render(std::string_view name, std::string_view html,
                                              const engine::TemplateHolder& tpls) {
    // The manifest marker is added after minifying, so the minifier never sees it.
    // dcard_assets_process searches for exactly this opening and closing text; change both places
    // together.
    std::string out = base::text::from_utf8_lossy(base::html::minify_html(html));
    auto manifest = render::vexa::lookup_tpl_by_suffix(tpls, std::string(name) + ".dcard.yaml");
    if (!manifest) return std::unexpected(std::move(manifest.error()));
    if (*manifest) out += "<!-- dcard:" + **manifest + " -->";
    return out;
}

base::Result<std::string> dcard_replacement(const render::RenderSite& engine, std::string_view body,
                                            std::string_view name, std::string_view format,
                                            const ::vexa::Context* base_ctx) {
    auto prepared = prepare_dcard_render(engine, body, name, format, base_ctx);
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    std::string html;
    // The pointer looks into prepared, and moving the task out of it leaves prepared->tpls intact
    // for the final step.
    if (auto* task = std::get_if<js_render::TaskMeta>(&prepared->render)) {
        auto pool = engine.must_js_render();
        if (!pool) return std::unexpected(std::move(pool.error()));
        auto answer = pool_html((*pool)->render_sync(std::move(*task)));
        if (!answer) return std::unexpected(std::move(answer.error()));
        html = std::move(*answer);
    } else {
        html = std::move(std::get<std::string>(prepared->render));
    }
    return finish_dcard_render(name, html, *prepared->tpls);
}

// Parameters are taken by value because the coroutine may suspend and outlive the caller's
// arguments; the shared pointer likewise keeps the engine alive until the pool has answered.
boost::asio::awaitable<base::Result<std::string>> dcard_replacement_async(std::shared_ptr<render::RenderSite> engine,
                                                                          std::string body, std::string name,
                                                                          std::string format,
                                                                          ::vexa::Context base_ctx) {
    auto prepared = prepare_dcard_render(*engine, body, name, format, &base_ctx);
    if (!prepared) co_return std::unexpected(std::move(prepared.error()));
    auto* task = std::get_if<js_render::TaskMeta>(&prepared->render);
    // Without a task the HTML is already there, and the card is finished without suspending.
    if (!task) co_return finish_dcard_render(name, std::get<std::string>(prepared->render), *prepared->tpls);
    auto pool = engine->must_js_render();
    if (!pool) co_return std::unexpected(std::move(pool.error()));
    // Named, so no temporary of this statement outlives the suspension.
    auto reply = js_render::render(**pool, std::move(*task));
    std::optional<js_render::TaskOutcome> outcome = co_await std::move(reply);
    auto answer = pool_html(std::move(outcome));
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    co_return finish_dcard_render(name, *answer, *prepared->tpls);
}

}  // namespace vantle_publish_core::render::dcard
