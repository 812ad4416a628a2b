#pragma once
// The preview routes: the preview server and the static export with its cancellation.

#include <vector>

#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> preview_routes();

}  // namespace vnkn_serve::httpd
