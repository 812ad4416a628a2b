#pragma once
// The find and replace routes over the files of a workspace.

#include <vector>

#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> find_routes();

}  // namespace vnkn_serve::httpd
