#pragma once
// The Markdown link-destination routes: list them, rewrite them.

#include <vector>

#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> md_links_routes();

}  // namespace vnkn_serve::httpd
