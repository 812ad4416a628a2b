#pragma once
// The PDF export route.

#include <vector>

#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> pdf_routes();

}  // namespace vnkn_serve::httpd
