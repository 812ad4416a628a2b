/*
 * Answers a fixed ping text, the build metadata and the API description. Each handler takes
 * nothing from the call; service_routes ties it to a path and a route name and wraps each row in
 * on_io.
 */
#include "httpd/service_routes.hpp"

#include "app_meta/app_meta.hpp"
#include "httpd/route_rows.hpp"
#include "openapi/api_doc.hpp"

namespace vnkn_serve::httpd {

using base::http::Response;

namespace {

PlainText ping(const Call&) { return {"PONG"}; }

build_meta::AppMetaOut app_meta(const Call&) { return build_meta::app_meta_out(); }

// Built anew for every request, on the I/O thread.
Response openapi_json(const Call&) {
    return write_response(200, false, [](base::json::Writer& w) { write(w, ApiDoc::openapi()); });
}

}  // namespace

std::vector<Route> service_routes() {
    return {
        on_io(get<&ping>("/state/ping", "ping")),
        on_io(get<&app_meta>("/meta", "app_meta")),
        on_io(undocumented_get("/openapi.json", "openapi_json", openapi_json)),
    };
}

}  // namespace vnkn_serve::httpd
