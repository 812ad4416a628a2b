/*
 * Holds the server's task body and the wait that tells when it answers. The two share no state and
 * meet only over HTTP at the listen address, so a server failure reaches the waiting side as a
 * timeout.
 */
#include "publish/dist_task.hpp"

#include <fmt/format.h>

#include "base/http/ready_poll.hpp"
#include "base/log/log.hpp"
#include "vantle_publish_core/export/preview.hpp"

namespace vnkn_serve::publish::serve {

// The texts are taken by value because the spawned coroutine outlives the call that made it; `io`
// is a reference and must outlive the task.
base::async::Task<void> dist_server_task(base::async::Runtime& io, std::string folder, std::string listen,
                                         vantle_publish::serve::ShutdownReceiver shutdown) {
    auto served = co_await vantle_publish::serve::preview_web_server_until_shutdown(io, std::move(folder),
                                                                                    std::move(listen), std::move(shutdown));
    if (!served) base::log::error("publish_serve", "dist serve error: {}", served.error().display_chain());
}

std::string dist_ping_url(std::string_view listen) {
    namespace preview = vantle_publish_core::export_::preview;
    // Built from the origin alone, so the configured base prefix plays no part in readiness.
    return preview::preview_ping_url(preview::preview_http_origin(listen));
}

base::async::Task<base::Result<void>> wait_ping(std::string listen, std::chrono::steady_clock::duration deadline,
                                                std::chrono::steady_clock::duration interval) {
    std::string url = dist_ping_url(listen);
    // Fixed once, so all pings share one time limit.
    const auto until = std::chrono::steady_clock::now() + deadline;
    if (co_await base::http::poll_until_success(url, until, interval)) co_return base::Result<void>{};
    co_return base::err::fail(fmt::format("timeout waiting for {}", url));
}

}  // namespace vnkn_serve::publish::serve
