#pragma once
// The thumbnail preparation route of the blog product.

#include <vector>

#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> lumora_routes();

}  // namespace vnkn_serve::httpd
