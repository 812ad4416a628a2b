/*
 * Wraps another HTTP handler and logs requests at the point where their status is known. A refusal
 * is logged in admit, and an admitted request in handle, when the inner handler answers. The
 * response itself passes through unchanged.
 */
#include "serve/access_log.hpp"

#include <chrono>
#include <cmath>
#include <string>

#include "base/log/log.hpp"

namespace vantle_publish::serve {

namespace {

namespace http = base::http;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kAccessLog = "access_log";

struct Entry {
    std::string method;
    std::string uri;
    std::string referer;
    Clock::time_point start;

    explicit Entry(const http::RequestHead& head)
        : method(head.method), uri(head.target), referer(referer_of(head)), start(Clock::now()) {}

    static std::string referer_of(const http::RequestHead& head) {
        const auto value = head.headers.get("referer");
        if (!value) return "-";
        // A byte above 0x7F fails on either kind of platform: as a signed char it is below the
        // blank, as an unsigned one above "~".
        for (const char c : *value)
            if (c != '\t' && (c < ' ' || c > '~')) return "-";
        return std::string(*value);
    }

    void log(unsigned status) const {
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        // Rounding up means that 0.0012 s is logged as 0.002, and that a short but non-zero time
        // does not show as 0.
        const double seconds = std::ceil(elapsed.count() * 1000.0) / 1000.0;
        base::log::event(
            base::log::Level::Info, kAccessLog, "",
            {{"method", method}, {"uri", uri}, {"status", status}, {"elapsed_time", seconds}, {"referer", referer}});
    }
};

class AccessLog final : public http::Handler {
public:
    explicit AccessLog(std::shared_ptr<http::Handler> inner) : inner_(std::move(inner)) {}

    http::Admission admit(const http::RequestHead& head) override {
        const Entry entry(head);
        http::Admission admission = inner_->admit(head);
        // Admitted requests are left to handle, so that they do not get a second line here.
        if (admission.kind == http::Admission::Kind::Refuse) entry.log(admission.refusal.status);
        return admission;
    }

    void handle(http::Request request, http::Responder responder) override {
        // The entry is built before the request is moved away below; it owns its strings and so
        // stays valid however late the answer comes.
        auto relay = http::Responder::relay(std::move(responder), [entry = Entry(request.head)](http::Response r) {
            entry.log(r.status);
            return r;
        });
        inner_->handle(std::move(request), std::move(relay));
    }

private:
    const std::shared_ptr<http::Handler> inner_;
};

}  // namespace

std::shared_ptr<http::Handler> access_log_middleware(std::shared_ptr<http::Handler> inner) {
    return std::make_shared<AccessLog>(std::move(inner));
}

}  // namespace vantle_publish::serve
