#pragma once
// The dist server as a task of the service's runtime, and the wait for it to answer.

#include <chrono>
#include <string>

#include "base/async/runtime.hpp"
#include "base/err/error.hpp"
#include "vantle_publish/serve/site_server.hpp"

namespace vnkn_serve::publish::serve {

// Serves `folder` on `listen` (the site server's dist file server) until `shutdown` fires: a sent
// value or a dropped sender. A text that is no socket address, a bind failure or a failure while
// serving ends the task with the ERROR "dist serve error: {}" (the chain of causes) on
// `publish_serve`; it reports nothing to its starter, which polls the ping route. `io` must
// outlive the task.
base::async::Task<void> dist_server_task(base::async::Runtime& io, std::string folder, std::string listen,
                                         vantle_publish::serve::ShutdownReceiver shutdown);

// The ping URL of a server on `listen`: "http://{listen}" without trailing "/", then
// "/__vantle/state/ping".
std::string dist_ping_url(std::string_view listen);

// Polls the ping URL, first at once and then every `interval`, until it answers with a success
// status; "timeout waiting for {url}" once `deadline` (from now) has passed. Each attempt is
// bounded by the time left.
base::async::Task<base::Result<void>> wait_ping(std::string listen, std::chrono::steady_clock::duration deadline,
                                                std::chrono::steady_clock::duration interval);

}  // namespace vnkn_serve::publish::serve
