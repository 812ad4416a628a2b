#pragma once
// When a preview site server on loopback is ready: its origin, its readiness URL (the ping route)
// and a wait that polls that URL.

#include <chrono>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/err/error.hpp"

namespace vantle_publish_core::export_::preview {

// "http://" followed by the listen address as given ("127.0.0.1:10025").
std::string preview_http_origin(std::string_view listen);

// The base without its trailing "/", then "/__vantle/state/ping".
std::string preview_ping_url(std::string_view base);

// Polls the readiness URL of `base` with GET, the first attempt at once and then every 50 ms,
// until an answer of status 200 to 299 (success) or the deadline, checked before each attempt:
// "export preview server not ready within {timeout} (ping: {url})", the time-out in seconds
// ("120s", "1.5s"). Each attempt is bounded by the time left, so a server that accepts and never
// answers cannot hold the wait past its deadline. Cancelling the awaiting task ends the wait.
boost::asio::awaitable<base::Result<void>> wait_preview_ready(std::string base, std::chrono::nanoseconds timeout);

}  // namespace vantle_publish_core::export_::preview
