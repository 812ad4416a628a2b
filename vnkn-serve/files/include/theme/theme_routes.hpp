#pragma once
// The theme routes: the remote catalogue and the look-up of an installed theme.

#include <vector>

#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> theme_routes();

}  // namespace vnkn_serve::httpd
