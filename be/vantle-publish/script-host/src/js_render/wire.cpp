/*
 * Carries the outcome of one render between the script and C++. render_wrapper_source builds the
 * script that calls an export and packs what it returns or throws into JSON; decode_js_render_wire
 * reads that value back; wire_to_task_result turns it into a page or a failure, leaving
 * classify_js_render_failure to tell a missing page from a render error. Nothing is shared between
 * calls except a constant field table.
 */
#include "vantle_publish_core/js_render/wire.hpp"

#include <fmt/format.h>

#include "base/text/case.hpp"
#include "base/text/white_space.hpp"

namespace vantle_publish_core::js_render {

namespace form = base::json::form;

// Only ok is required: JSON without it fails to decode, while the other three fields may be
// absent. The table is built on the first call, and the returned reference stays valid afterwards.
const form::Record<JsRenderWire>& form_record(std::type_identity<JsRenderWire>) {
    static const form::Record<JsRenderWire> record{"JsRenderWire",
                                                   {
                                                       form::required<&JsRenderWire::ok>("ok"),
                                                       form::optional<&JsRenderWire::html>("html"),
                                                       form::optional<&JsRenderWire::code>("code"),
                                                       form::optional<&JsRenderWire::message>("message"),
                                                   }};
    return record;
}

namespace {

JsRenderFailure render_error(std::string message) {
    return JsRenderFailure{JsRenderErrorCode::RenderError, std::move(message)};
}

}  // namespace

std::expected<JsRenderWire, JsRenderFailure> decode_js_render_wire(const base::json::Value& value) {
    if (value.is_string()) {
        auto wire = form::read<JsRenderWire>(value.as_string());
        if (!wire)
            return std::unexpected(render_error(fmt::format("parse js-render wire json failed: {}; raw={}",
                                                            form::failure_text(wire.error()), value.as_string())));
        return std::move(*wire);
    }
    if (value.is_object()) {
        const auto& object = value.as_object();
        // The wire may also sit as JSON text in a "value" member. If that text does not decode,
        // its error is dropped and the object itself is read as the wire, so the failure reported
        // is the object's.
        if (auto inner = object.find("value"); inner != object.end() && inner->second.is_string()) {
            if (auto wire = form::read<JsRenderWire>(inner->second.as_string())) return std::move(*wire);
        }
        auto wire = form::from_value<JsRenderWire>(value);
        if (!wire)
            return std::unexpected(
                render_error(fmt::format("parse js-render wire object failed: {}", form::failure_text(wire.error()))));
        return std::move(*wire);
    }
    return std::unexpected(render_error(fmt::format("unexpected js-render wire type: {}", value.dump())));
}

// The source is a parenthesised function, not a call: whoever evaluates it passes vantleRender.
// The arguments are pasted in unescaped, so export_name must be a plain member name and the other
// two must already be JSON, a string with its quotes.
std::string render_wrapper_source(std::string_view export_name, std::string_view name_json,
                                  std::string_view data_json) {
    std::string out;
    out.reserve(data_json.size() + 1200);
    out += "(async (vantleRender) => {\n  const render = vantleRender.";
    out += export_name;
    out += R"JS(;
  const pack = (ok, code, html, message) =>
    JSON.stringify({ ok: !!ok, code: code || null, html: html || null, message: message || null });
  try {
    const result = await render()JS";
    out += name_json;
    out += ", ";
    out += data_json;
    // A result with a boolean ok is passed on as it is; null and undefined end as an empty page. A
    // throw is packed with ok false, under its own code if that is a non-empty string and under
    // RENDER_ERROR otherwise.
    out += R"JS();
    if (result !== null && typeof result === "object" && typeof result.ok === "boolean") return JSON.stringify(result);
    if (typeof result === "string") return pack(true, null, result, null);
    if (result && typeof result.value === "string") return pack(true, null, result.value, null);
    return pack(true, null, String(result ?? ""), null);
  } catch (e) {
    const thrown = e?.code;
    let code = "RENDER_ERROR";
    if (thrown === "PAGE_NOT_FOUND" || thrown === "PageNotFound" || thrown === "E404") code = "PAGE_NOT_FOUND";
    else if (typeof thrown === "string" && thrown.length > 0) code = thrown;
    const message = e && e.message !== null && e.message !== undefined ? String(e.message) : String(e);
    return pack(false, code, null, message);
  }
}))JS";
    return out;
}

TaskOutcome wire_to_task_result(const JsRenderWire& wire) {
    // The wrapper packs an empty page with html null, so a success without html is an empty page
    // and not a failure.
    if (wire.ok) return wire.html.value_or(std::string());
    std::string message = wire.message && !wire.message->empty() ? *wire.message : std::string("js render failed");
    // Codes are compared exactly once trimmed: " E404 " matches, "e404" does not.
    const std::string_view code = wire.code ? base::text::trim(*wire.code) : std::string_view();
    const bool not_found = code == "E404" || code == "PageNotFound" || code == "PAGE_NOT_FOUND";
    return std::unexpected(classify_js_render_failure(std::move(message), !not_found));
}

JsRenderFailure classify_js_render_failure(std::string message, bool may_be_not_found) {
    // False means the code has already settled that the page is missing, so the message is not
    // searched. With true, the wording decides.
    if (!may_be_not_found) return JsRenderFailure{JsRenderErrorCode::PageNotFound, std::move(message)};
    const std::string lower = base::text::ascii_lowercase(message);
    bool not_found = lower.find("page not found") != std::string::npos;
    if (!not_found) {
        // Accepts a name between the two halves. In "Page about not found" the name starts at 5
        // and " not found" is at 10, so it matches; a tail at 5 would leave no name and does not
        // count.
        if (const auto page = lower.find("page "); page != std::string::npos) {
            const auto after = page + 5;
            const auto tail = lower.find(" not found", after);
            not_found = tail != std::string::npos && tail > after;
        }
    }
    return JsRenderFailure{not_found ? JsRenderErrorCode::PageNotFound : JsRenderErrorCode::RenderError,
                           std::move(message)};
}

}  // namespace vantle_publish_core::js_render
