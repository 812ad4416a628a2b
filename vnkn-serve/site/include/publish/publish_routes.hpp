#pragma once
// The publish routes: the dist server, push with its cancellation and history.

#include <vector>

#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> publish_routes();

}  // namespace vnkn_serve::httpd
