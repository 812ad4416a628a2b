#pragma once
// The routes of the server itself: ping, build metadata, API description.

#include <string>

#include "vnkn_serve/httpd/route_table.hpp"

namespace vnkn_serve::httpd {

base::http::Response ping(const Call&);
base::http::Response app_meta(const Call&);
base::http::Response openapi_json(const Call&);

// The API description written from the route table. Until the description's own writer lands this
// is a minimal valid document: every documented path with its operation and responses.
std::string api_description_json(bool pretty);

}  // namespace vnkn_serve::httpd
