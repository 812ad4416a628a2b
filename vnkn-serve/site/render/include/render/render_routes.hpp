#pragma once
// The Markdown render route of the editor preview.

#include <vector>

#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> render_routes();

}  // namespace vnkn_serve::httpd
