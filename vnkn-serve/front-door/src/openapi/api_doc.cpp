/*
 * Builds the OpenAPI document from the route table and writes it as JSON. `openapi` walks the
 * routes, gathering operations by path and component schemas by name, and `write` emits both in
 * the order of their containers. `openapi_text` joins the two steps.
 */
#include "openapi/api_doc.hpp"

namespace vnkn_serve::httpd {

namespace schema = base::json::schema;
using base::json::Writer;

// The first route with a given path and method keeps the slot. `{id}` and `{*id}` lead to the same
// documented path, so they share an item.
void ApiDoc::add_path_item(std::map<std::string, PathItem>& paths, const Route& route) {
    PathItem& item = paths[document_path(route)];
    std::optional<Operation>& slot = route.method == Method::Get ? item.get : item.post;
    if (!slot) slot = route_operation(route);
}

namespace {

// Adds the nested components too, so that references inside the schema find their target.
void add_component(schema::List& out, const base::json::form::ComponentDesc& c) {
    out.push_back({std::string(c.name()), c.schema()});
    c.nested(out);
}

}  // namespace

// Covers the names `route_operation` refers to; plain text responses are inline and need no
// component.
schema::List route_references(const Route& route) {
    schema::List out;
    if (route.input == Input::JsonBody && route.form_table) add_component(out, *route.form_table);
    for (const DocResponse& d : route.responses) {
        if (d.schema) add_component(out, *d.schema);
    }
    return out;
}

ApiDocument ApiDoc::openapi(const std::vector<Route>& routes) {
    ApiDocument doc;
    for (const Route& route : routes) {
        // An undocumented route gets no path item, but its schemas are still collected below.
        if (route.documented) add_path_item(doc.paths, route);
        schema::List entries = route_references(route);
        // Records no operation refers to: a query read field by field, a stream's events.
        if (route.input == Input::Query && route.form_table) add_component(entries, *route.form_table);
        if (route.event) add_component(entries, *route.event);
        // Components are keyed by name alone, so a later record with the same name replaces the
        // earlier one.
        for (auto& entry : entries) doc.schemas.insert_or_assign(std::move(entry.name), std::move(entry.schema));
    }
    return doc;
}

namespace {

void write_path_item(Writer& w, const PathItem& item) {
    w.begin_object();
    if (item.get) {
        w.key("get");
        write(w, *item.get);
    }
    if (item.post) {
        w.key("post");
        write(w, *item.post);
    }
    w.end_object();
}

}  // namespace

void write(Writer& w, const ApiDocument& doc) {
    w.begin_object();
    w.key("openapi").string("3.1.0");
    w.key("info").begin_object();
    w.key("title").string("vnkn-serve");
    w.key("license").begin_object().key("name").string("").end_object();
    w.key("version").string("0.1.0");
    w.end_object();
    w.key("paths").begin_object();
    for (const auto& [path, item] : doc.paths) {
        w.key(path);
        write_path_item(w, item);
    }
    w.end_object();
    w.key("components").begin_object().key("schemas").begin_object();
    for (const auto& [name, s] : doc.schemas) {
        w.key(name);
        schema::write(w, s);
    }
    w.end_object().end_object();
    w.key("tags").begin_array();
    w.begin_object().key("name").string("vnkn").key("description").string("Quillo API").end_object();
    w.end_array();
    w.end_object();
}

std::string openapi_text(base::json::Style style, const std::vector<Route>& routes) {
    std::string out;
    Writer w(out, style);
    write(w, ApiDoc::openapi(routes));
    return out;
}

}  // namespace vnkn_serve::httpd
