/*
 * Two GET routes that need nothing from the request: a fixed text and the version record, both
 * registered through `on_io`.
 */
#include "app_meta/service_routes.hpp"

#include "app_meta/app_meta.hpp"
#include "httpd/route_rows.hpp"

namespace vnkn_serve::httpd {

namespace {

PlainText ping(const Call&) { return {"PONG"}; }

build_meta::AppMetaOut app_meta(const Call&) { return build_meta::app_meta_out(); }

}  // namespace

std::vector<Route> service_routes() {
    return {
        on_io(get<&ping>("/state/ping", "ping")),
        on_io(get<&app_meta>("/meta", "app_meta")),
    };
}

}  // namespace vnkn_serve::httpd
