#include "vnkn_serve/httpd/service_routes.hpp"

#include "vnkn_serve/app_meta.hpp"
#include "vnkn_serve/httpd/api_doc.hpp"
#include "vnkn_serve/httpd/envelopes.hpp"

namespace vnkn_serve::httpd {

using base::http::Response;

Response ping(const Call&) { return Response::text(200, "PONG"); }

Response app_meta(const Call&) { return bare(build_meta::app_meta_out()); }

// Built anew for every request, on the I/O thread.
Response openapi_json(const Call&) {
    return write_response(200, false, [](base::json::Writer& w) { write(w, ApiDoc::openapi()); });
}

}  // namespace vnkn_serve::httpd
