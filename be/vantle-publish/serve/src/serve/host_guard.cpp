/*
 * Puts a Host header check in front of another handler. The decision falls at admission, from the
 * request head alone, so a refused request gets its answer there and the handling step simply
 * forwards. Setting the guard up also logs a warning when the bound address is not a loopback one.
 */
#include "base/log/log.hpp"
#include "vantle_publish/serve/log_target.hpp"
#include "vantle_publish/serve/site_server.hpp"

namespace vantle_publish::serve {

namespace {

namespace http = base::http;

class HostGuard final : public http::Handler {
public:
    HostGuard(http::SocketAddress bound, std::shared_ptr<http::Handler> inner)
        : bound_(std::move(bound)), inner_(std::move(inner)) {}

    http::Admission admit(const http::RequestHead& head) override {
        // The check applies to a Host header that is present; a request without one goes on to the
        // inner handler's own admission.
        if (const auto host = head.headers.get("host"); host && !http::host_allowed(*host, bound_))
            return http::Admission::refuse(http::host_refusal(*host));
        return inner_->admit(head);
    }

    void handle(http::Request request, http::Responder responder) override {
        inner_->handle(std::move(request), std::move(responder));
    }

private:
    const http::SocketAddress bound_;
    const std::shared_ptr<http::Handler> inner_;
};

}  // namespace

std::shared_ptr<http::Handler> host_guard(const http::SocketAddress& bound, std::shared_ptr<http::Handler> handler) {
    if (!http::is_loopback_address(bound.ip)) {
        base::log::warn(kLogTarget,
                        "serving on {}, which other devices can reach: only requests whose Host names a loopback host "
                        "or this address are answered",
                        bound.to_string());
    }
    return std::make_shared<HostGuard>(bound, std::move(handler));
}

}  // namespace vantle_publish::serve
