#pragma once
// The HTTP front door: origin and host checks, cross-origin headers, routing on the raw path under "/api",
// 404/405/HEAD rules, body refusals before any handler runs, handler dispatch.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/http/server.hpp"
#include "httpd/app_state.hpp"
#include "httpd/origin_policy.hpp"
#include "httpd/route.hpp"

namespace vnkn_serve::httpd {

// The largest request body read.
inline constexpr std::size_t kBodyLimit = 2 * 1024 * 1024;

class Router final : public base::http::Handler {
public:
    // Runs a unit of work on a pool of threads; a unit it drops unrun answers that its task was
    // cancelled.
    using RunBlocking = std::function<void(std::function<void()>)>;

    // `bound` is the address the server listens on (the host check admits it besides loopback);
    // a request with an Origin that `origins` does not allow is refused with 403. The handlers of
    // blocking routes run through `run_handlers`, the further work they start (Call::run_blocking)
    // through `run_blocking`: the runtime's waiting and blocking pools in the service, since a
    // handler waits for tasks whose steps take the blocking pool.
    Router(AppState state, const std::vector<Route>& routes, base::http::SocketAddress bound, RunBlocking run_handlers,
           RunBlocking run_blocking, OriginPolicy origins = OriginPolicy{});

    base::http::Admission admit(const base::http::RequestHead& head) override;
    void handle(base::http::Request request, base::http::Responder responder) override;

    struct Match {
        const Route* route = nullptr;
        bool path_known = false;  // some route has this path (for 405)
        std::vector<std::pair<std::string_view, std::string_view>> params;
    };
    // Matches a raw request path ("/api/...") and method against the table.
    Match match(std::string_view path, std::string_view method) const;

private:
    base::http::Response run_route(const Route& route, const base::http::Request& request, GoneWatch on_gone) const;

    AppState state_;
    const std::vector<Route>& routes_;
    base::http::SocketAddress bound_;
    RunBlocking run_handlers_;
    RunBlocking run_blocking_;
    OriginPolicy origins_;
};

// Adds the cross-origin headers every answer carries: the allowed `origin` echoed, "*" for a
// request without Origin.
void add_cors_headers(base::http::Response& response, std::optional<std::string_view> origin);

}  // namespace vnkn_serve::httpd
