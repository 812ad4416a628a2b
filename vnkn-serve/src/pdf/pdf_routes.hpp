#pragma once
// The PDF export route.

#include <vector>

#include "httpd/route_table.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> pdf_routes();

}  // namespace vnkn_serve::httpd
