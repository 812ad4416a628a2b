#pragma once
// The `httpd` subcommand: the HTTP API on one listening socket.

#include <chrono>
#include <vector>

#include "base/err/error.hpp"
#include "httpd/app_state.hpp"
#include "httpd/route.hpp"

namespace base::async {
class Runtime;
}

namespace vnkn_serve::httpd {

// Runs the server with `routes` mounted on `runtime` until SIGINT or SIGTERM (then stops
// gracefully); fails when the address is invalid or cannot be bound. `routes` outlives the call.
// Answers the end of the stop grace: the time by which the blocking work of `runtime` must have
// ended too.
base::Result<std::chrono::steady_clock::time_point> http_serve(base::async::Runtime& runtime, ServeArgs args,
                                                               const std::vector<Route>& routes);

// How long requests in progress, and the blocking work they run, may take to finish once a stop
// signal arrived.
inline constexpr std::chrono::seconds kStopGrace{3};

}  // namespace vnkn_serve::httpd
