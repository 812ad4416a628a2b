#pragma once
// The access log of the dist file server.

#include <memory>

#include "base/http/server.hpp"

namespace vantle_publish::serve {

// Middleware that logs one INFO event per request under the target `access_log`, without message
// text, with the fields `method`, `uri` (the request target as received), `status`,
// `elapsed_time` (seconds until the answer was ready, before its body is sent, rounded up to
// whole milliseconds) and `referer` (the header when it holds only visible ASCII, space and tab,
// else "-"). Requests refused at admission are logged too.
std::shared_ptr<base::http::Handler> access_log_middleware(std::shared_ptr<base::http::Handler> inner);

}  // namespace vantle_publish::serve
