#pragma once
// The routes of the server itself: ping, build metadata, API description.

#include <vector>

#include "httpd/route_table.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> service_routes();

}  // namespace vnkn_serve::httpd
