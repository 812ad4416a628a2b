/*
 * Turns a route into the operation entry of the API document and writes that entry as JSON.
 * `route_operation` copies the route's texts into an `Operation` that owns its strings, and
 * `write` emits it, leaving out parameters, request body and content that are not there. Record
 * bodies are written as references by name, so the matching components must be in the same
 * document.
 */
#include <algorithm>

#include "openapi/api_doc.hpp"

namespace vnkn_serve::httpd {

namespace {

using base::json::Writer;

// A non-empty `ref` wins, and `inline_type` is then not written.
void write_schema(Writer& w, const ContentSchema& s) {
    w.begin_object();
    if (!s.ref.empty()) {
        w.key("$ref").string(std::string(base::json::schema::ref_prefix) + s.ref);
    } else {
        w.key("type").string(s.inline_type);
    }
    w.end_object();
}

void write_content(Writer& w, const OpContent& c) {
    w.key("content").begin_object();
    w.key(c.media_type).begin_object();
    w.key("schema");
    write_schema(w, c.schema);
    w.end_object();
    w.end_object();
}

}  // namespace

// OpenAPI path templates have no catch-all marker, so `/files/{*rest}` becomes `/files/{rest}`,
// the name `path_params` also gives.
std::string document_path(const Route& route) {
    std::string path(route.path);
    if (const auto star = path.find("{*"); star != std::string::npos) path.erase(star + 1, 1);
    return path;
}

Operation route_operation(const Route& route) {
    Operation op;
    op.operation_id = std::string(route.name);
    for (const DocParam& p : route.params) {
        op.parameters.push_back({std::string(p.name), std::string(p.in), std::string(p.description)});
    }
    if (route.input == Input::JsonBody && route.form_table) op.request_form = std::string(route.form_table->name());
    for (const DocResponse& d : route.responses) {
        OpResponse r{std::to_string(d.status), std::string(d.description), std::nullopt};
        // A schema takes precedence over a text type; with neither, the response has a description
        // but no content.
        if (d.schema) {
            r.content = OpContent{"application/json", {std::string(d.schema->name()), {}}};
        } else if (!d.text_content.empty()) {
            r.content = OpContent{std::string(d.text_content), {{}, "string"}};
        }
        op.responses.push_back(std::move(r));
    }
    op.tags.emplace_back("vnkn");
    return op;
}

void write(Writer& w, const Operation& op) {
    w.begin_object();
    w.key("tags").begin_array();
    for (const auto& t : op.tags) w.string(t);
    w.end_array();
    w.key("operationId").string(op.operation_id);
    if (!op.parameters.empty()) {
        w.key("parameters").begin_array();
        for (const auto& p : op.parameters) {
            w.begin_object();
            w.key("name").string(p.name);
            w.key("in").string(p.in);
            w.key("description").string(p.description);
            // Path and query parameters alike are written as required strings.
            w.key("required").boolean(true);
            w.key("schema").begin_object().key("type").string("string").end_object();
            w.end_object();
        }
        w.end_array();
    }
    if (op.request_form) {
        w.key("requestBody").begin_object();
        write_content(w, OpContent{"application/json", {*op.request_form, {}}});
        w.key("required").boolean(true);
        w.end_object();
    }
    // Sorts pointers so that the operation stays as it is. Statuses compare as text, which for
    // three-digit codes is numeric order: 200, 400, 404.
    std::vector<const OpResponse*> by_status;
    for (const auto& r : op.responses) by_status.push_back(&r);
    std::ranges::stable_sort(by_status, {}, [](const OpResponse* r) -> const std::string& { return r->status; });
    w.key("responses").begin_object();
    for (const OpResponse* r : by_status) {
        w.key(r->status).begin_object();
        w.key("description").string(r->description);
        if (r->content) write_content(w, *r->content);
        w.end_object();
    }
    w.end_object();
    w.end_object();
}

}  // namespace vnkn_serve::httpd
