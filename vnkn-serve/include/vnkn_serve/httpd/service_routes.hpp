#pragma once
// The routes of the server itself: ping, build metadata, API description.

#include "vnkn_serve/httpd/route_table.hpp"

namespace vnkn_serve::httpd {

base::http::Response ping(const Call&);
base::http::Response app_meta(const Call&);
base::http::Response openapi_json(const Call&);

}  // namespace vnkn_serve::httpd
