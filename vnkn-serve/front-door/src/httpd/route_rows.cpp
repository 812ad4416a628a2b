/*
 * Helpers that build and adjust `Route` values for a route table. The parameter builders pair
 * names from a query record or a path pattern with texts by position; the modifiers take a route
 * by value and hand it back, so they can be nested around one row.
 */
#include "httpd/route_rows.hpp"

#include "envelopes/envelopes.hpp"

namespace vnkn_serve::httpd {

namespace rows_detail {

base::http::Response refusal(form::FormRejection rejection) {
    return base::http::Response::text(rejection.status, std::move(rejection.body), form::rejection_content_type);
}

// Fields past the last text get an empty description; surplus texts are ignored.
std::vector<DocParam> query_params(const form::RecordDesc& query, std::initializer_list<std::string_view> texts) {
    std::vector<DocParam> params;
    auto text = texts.begin();
    for (const auto& f : query.fields()) params.push_back({f.key, "query", text != texts.end() ? *text++ : ""});
    return params;
}

// `/git/{id}/{*rest}` yields `id` and `rest`: the star marks a catch-all and is not part of the
// name.
std::vector<DocParam> path_params(std::string_view pattern, std::initializer_list<std::string_view> texts) {
    std::vector<DocParam> params;
    auto text = texts.begin();
    for (auto open = pattern.find('{'); open != std::string_view::npos; open = pattern.find('{', open + 1)) {
        const auto close = pattern.find('}', open);
        if (close == std::string_view::npos) break;
        std::string_view name = pattern.substr(open + 1, close - open - 1);
        if (name.starts_with('*')) name.remove_prefix(1);
        params.push_back({name, "path", text != texts.end() ? *text++ : ""});
    }
    return params;
}

}  // namespace rows_detail

Route undocumented_get(std::string_view path, std::string_view name, RouteHandler handler) {
    Route route{Method::Get, path, name, Input::None, Exec::Blocking, std::move(handler), {}};
    route.documented = false;
    return route;
}

Route on_io(Route route) {
    route.exec = Exec::Io;
    return route;
}

Route error_documented_as(Route route, unsigned status) {
    for (DocResponse& d : route.responses) {
        if (d.status == 400) d.status = status;
    }
    return route;
}

Route undocumented(Route route) {
    route.documented = false;
    return route;
}

// The router reads this flag after the answer is sent and then releases freed heap memory.
Route long_job(Route route) {
    route.releases_heap = true;
    return route;
}

}  // namespace vnkn_serve::httpd
