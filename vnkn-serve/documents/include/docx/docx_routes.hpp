#pragma once
// The DOCX export route: POST /docx/render.

#include <vector>

#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> docx_routes();

}  // namespace vnkn_serve::httpd
