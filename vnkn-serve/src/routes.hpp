#pragma once
// The registrar: the one table of HTTP routes, the rows of every subsystem joined in mounting
// order, with the route that serves the API description written from that table. The server
// mounts it and `quillo openapi` prints its description.

#include <vector>

#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

// Every route, in mounting order; made on first use, then shared.
const std::vector<Route>& route_table();

}  // namespace vnkn_serve::httpd
