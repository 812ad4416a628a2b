/*
 * Checks how a render's JSON answer is decoded and turned into either HTML or a coded failure.
 * Test values pass through decode_js_render_wire and then wire_to_task_result, and are flattened
 * to one string for comparison; classify_js_render_failure is also tested directly.
 */
#include "vantle_publish_core/js_render/wire.hpp"

#include <gtest/gtest.h>

#include "base/json/reader.hpp"

using namespace vantle_publish_core::js_render;
using base::json::Value;

namespace {

// The "html:" prefix keeps an empty page distinct from a failure's text.
std::string outcome_text(const TaskOutcome& outcome) {
    return outcome ? "html:" + *outcome : outcome.error().display();
}

// A decoding error and a failure reported by the wire end up in the same "CODE: message" form.
std::string decoded(const Value& value) {
    auto wire = decode_js_render_wire(value);
    if (!wire) return wire.error().display();
    return outcome_text(wire_to_task_result(*wire));
}

}  // namespace

TEST(JsRenderWire, ClassificationByWording) {
    const std::pair<const char*, JsRenderErrorCode> cases[] = {
        {"Page Not Found: /a", JsRenderErrorCode::PageNotFound},
        {"homepage not found", JsRenderErrorCode::PageNotFound},
        {"page /docs/x not found", JsRenderErrorCode::PageNotFound},
        {"page  not found", JsRenderErrorCode::RenderError},
        {"file not found", JsRenderErrorCode::RenderError},
        {"not found page x", JsRenderErrorCode::RenderError},
        {"boom", JsRenderErrorCode::RenderError},
    };
    // Case is ignored and "page" may end a longer word, as in "homepage", but it must come before
    // "not found"; two bare spaces between them do not match.
    for (const auto& [message, code] : cases) {
        const auto failure = classify_js_render_failure(message, true);
        EXPECT_EQ(failure.code, code) << message;
        EXPECT_EQ(failure.message, message);
    }
    // With false as the second argument even "boom" counts as a missing page.
    EXPECT_EQ(classify_js_render_failure("boom", false).code, JsRenderErrorCode::PageNotFound);
    EXPECT_EQ(classify_js_render_failure("page not found", true).display(), "PAGE_NOT_FOUND: page not found");
    EXPECT_EQ(classify_js_render_failure("x\"y", true).debug(),
              "JsRenderFailure { code: RenderError, message: \"x\\\"y\" }");
}

TEST(JsRenderWire, DecodingAndResults) {
    const std::pair<const char*, const char*> cases[] = {
        {R"("{\"ok\":true,\"html\":\"<p>\"}")", "html:<p>"},
        {R"("{\"ok\":true,\"html\":null,\"extra\":1}")", "html:"},
        {R"("{\"ok\":false,\"code\":\" PageNotFound \",\"message\":\"\"}")", "PAGE_NOT_FOUND: js render failed"},
        {R"("{\"ok\":false,\"code\":\"E_MINE\",\"message\":\"bad input\"}")", "RENDER_ERROR: bad input"},
        {R"("{\"ok\":false,\"code\":\"E_MINE\",\"message\":\"page x not found\"}")",
         "PAGE_NOT_FOUND: page x not found"},
        {R"("{\"ok\":false}")", "RENDER_ERROR: js render failed"},
        {R"({"value": "{\"ok\":true,\"html\":\"v\"}"})", "html:v"},
        {R"({"value": "nope", "ok": true, "html": "own"})", "html:own"},
        {R"({"ok": true, "html": "o"})", "html:o"},
        {R"({"html": "o"})", "RENDER_ERROR: parse js-render wire object failed: missing field `ok`"},
        {R"(3)", "RENDER_ERROR: unexpected js-render wire type: 3"},
    };
    // An unknown code such as E_MINE leaves the choice to the message's wording, while a known one
    // is trimmed first. A "value" string that does not parse falls back to the object's own
    // fields.
    for (const auto& [json, expected] : cases) EXPECT_EQ(decoded(*base::json::parse(json)), expected) << json;
    // The parser's own wording in the middle is left unchecked; only the context and the raw input
    // are fixed.
    const auto bad = decoded(Value("{"));
    EXPECT_TRUE(bad.starts_with("RENDER_ERROR: parse js-render wire json failed: ")) << bad;
    EXPECT_TRUE(bad.ends_with("; raw={")) << bad;
}
