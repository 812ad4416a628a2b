#pragma once
// The publish routes: the dist server, push with its cancellation and history.

#include <vector>

#include "vnkn_serve/httpd/route_table.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> publish_routes();

}  // namespace vnkn_serve::httpd
