#pragma once
// The record a render script's wrapper gives back, and the classification of failures into
// page-not-found and render errors.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json/form.hpp"
#include "vantle_publish_core/js_render.hpp"

namespace vantle_publish_core::js_render {

struct JsRenderWire {
    bool ok = false;
    std::optional<std::string> html;
    std::optional<std::string> code;
    std::optional<std::string> message;
};

const base::json::form::Record<JsRenderWire>& form_record(std::type_identity<JsRenderWire>);

// A JSON string holding the record, an object (its string `value`, else itself), or a failure.
std::expected<JsRenderWire, JsRenderFailure> decode_js_render_wire(const base::json::Value& value);

TaskOutcome wire_to_task_result(const JsRenderWire& wire);

// The script that calls the export `export_name` of the module it is given with the name and
// the page data (both JSON texts) and gives the wire record as JSON text.
std::string render_wrapper_source(std::string_view export_name, std::string_view name_json, std::string_view data_json);

// `may_be_not_found` false: page not found; else by the wording of the message.
JsRenderFailure classify_js_render_failure(std::string message, bool may_be_not_found);

}  // namespace vantle_publish_core::js_render
