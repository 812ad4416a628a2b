#pragma once
// The routes of the server itself: ping and build metadata.

#include <vector>

#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> service_routes();

}  // namespace vnkn_serve::httpd
