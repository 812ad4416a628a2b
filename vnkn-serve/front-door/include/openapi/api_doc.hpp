#pragma once
// The API description (OpenAPI 3.1.0) built from a route table and the descriptor tables:
// one operation per documented row, the component schemas its rows refer to with the records
// nested in them, written in the key orders the document keeps (never through `Value`, whose
// objects sort their keys). Built anew on every call; nothing is cached.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json/schema.hpp"
#include "base/json/writer.hpp"
#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

// The schema of a content entry: a reference to a component, or an inline {"type": …}.
struct ContentSchema {
    std::string ref;
    std::string inline_type;
};

struct OpContent {
    std::string media_type;
    ContentSchema schema;
};

struct OpResponse {
    std::string status;  // "200"
    std::string description;
    std::optional<OpContent> content;
};

// A required string parameter.
struct OpParameter {
    std::string name;
    std::string in;
    std::string description;
};

// Keys written in this order: "tags", "operationId", "parameters", "requestBody", "responses"
// (by status text).
struct Operation {
    std::vector<std::string> tags;
    std::string operation_id;
    std::vector<OpParameter> parameters;
    // The form of a JSON request body ("application/json", required).
    std::optional<std::string> request_form;
    std::vector<OpResponse> responses;
};

// A documented path: its operations by method.
struct PathItem {
    std::optional<Operation> get;
    std::optional<Operation> post;
};

struct ApiDocument {
    std::map<std::string, PathItem> paths;
    std::map<std::string, base::json::schema::Schema, std::less<>> schemas;
};

// The operation of a row, its tag "vnkn" appended after any it has.
Operation route_operation(const Route& route);

// The path text of a row in the document: "{*rel}" written "{rel}".
std::string document_path(const Route& route);

class ApiDoc {
public:
    // Files the row's operation under its path text and method; an operation already there stays.
    static void add_path_item(std::map<std::string, PathItem>& paths, const Route& route);
    // The whole document from a route table.
    static ApiDocument openapi(const std::vector<Route>& routes);
};

// The components a row's operation refers to, each followed by its nested list: its request
// form, then each response's record in declared order (duplicates kept). The document also files
// a row's query record and a stream's event record, which no operation refers to.
base::json::schema::List route_references(const Route& route);

void write(base::json::Writer& w, const Operation& op);
void write(base::json::Writer& w, const ApiDocument& doc);

// The document's JSON text, compact or with two-space indentation.
std::string openapi_text(base::json::Style style, const std::vector<Route>& routes);

}  // namespace vnkn_serve::httpd
