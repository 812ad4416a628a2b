#pragma once
// Snapshot and event-stream routes of the five log channels.

#include <vector>

#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> log_routes();

}  // namespace vnkn_serve::httpd
