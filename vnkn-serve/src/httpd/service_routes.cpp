#include "vnkn_serve/httpd/service_routes.hpp"

#include <fmt/format.h>

#include "base/json/writer.hpp"
#include "vnkn_serve/app_meta.hpp"
#include "vnkn_serve/httpd/envelopes.hpp"

namespace vnkn_serve::httpd {

using base::http::Response;
using base::json::Value;

Response ping(const Call&) { return Response::text(200, "PONG"); }

Response app_meta(const Call&) { return bare(build_meta::app_meta_out()); }

Response openapi_json(const Call&) { return Response::text(200, api_description_json(false), "application/json"); }

std::string api_description_json(bool pretty) {
    Value paths = Value::object();
    for (const Route& r : route_table()) {
        if (!r.documented) continue;
        Value responses = Value::object();
        for (const DocResponse& d : r.responses) {
            Value resp = Value::object({{"description", Value(d.description)}});
            if (!d.content_type.empty()) resp["content"] = Value::object({{std::string(d.content_type), Value::object()}});
            responses[fmt::format("{}", d.status)] = std::move(resp);
        }
        Value op = Value::object({{"operationId", Value(r.name)}, {"responses", std::move(responses)}});
        if (r.input == Input::JsonBody)
            op["requestBody"] = Value::object(
                {{"required", Value(true)},
                 {"content", Value::object({{"application/json", Value::object()}})},
                 {"description", Value(r.form)}});
        // The description writes the rest-of-path parameter as a plain one.
        std::string path(r.path);
        if (auto star = path.find("{*"); star != std::string::npos) path.erase(star + 1, 1);
        paths[path][r.method == Method::Get ? "get" : "post"] = std::move(op);
    }
    Value doc = Value::object({{"openapi", Value("3.1.0")},
                               {"info", Value::object({{"title", Value("vnkn-serve")}, {"version", Value("0.1.0")}})},
                               {"paths", std::move(paths)}});
    return pretty ? base::json::to_string_pretty(doc) : base::json::to_string(doc);
}

}  // namespace vnkn_serve::httpd
