#pragma once
// The git routes: each handler reads its form, calls one git operation with the form's fields
// unchanged and answers its record in the success envelope, or ErrFs with the operation's error.
// All of them run on the blocking pool.

#include <vector>

#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

std::vector<Route> git_routes();

}  // namespace vnkn_serve::httpd
