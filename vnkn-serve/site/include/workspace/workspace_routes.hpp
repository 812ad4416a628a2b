#pragma once
// The workspace session routes, its change-event stream and the editor services on an open workspace.

#include <vector>

#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> workspace_routes();

}  // namespace vnkn_serve::httpd
