/*
 * Requests pages over a worker's kept connection and follows redirects by hand, so that each
 * target can be checked against the origin before it is requested. Sending ahead applies the same
 * origin check but leaves the answer to be read by the later get.
 */
#include "export/export_http.hpp"

#include <chrono>

#include <fmt/format.h>

#include "export/follow_rule.hpp"

namespace vantle_publish_core::export_::export_http {

namespace {

// Passed anew for each hop, so a chain of redirects can take several times this long in all.
constexpr std::chrono::seconds kRequestTimeout{120};
constexpr int kMaxRedirects = 10;

bool is_redirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

boost::asio::awaitable<bool> send_ahead(const base::url::Url& url, const base::url::Url& origin,
                                        base::http::KeptConnection& connection) {
    if (!follow_rule::is_on_origin(url, origin)) co_return false;
    co_return co_await connection.send_ahead(url.href(), kRequestTimeout);
}

boost::asio::awaitable<base::Result<OriginAnswer>> get_on_origin(base::url::Url url, base::url::Url origin,
                                                                 base::http::KeptConnection& connection) {
    // Kept because `url` is overwritten on each hop, while the errors name the address first asked
    // for.
    const std::string requested = url.href();
    if (!follow_rule::is_on_origin(url, origin))
        co_return base::err::fail(fmt::format("request outside the preview origin: GET {}", requested));
    // Hop 0 is the request itself, so ten redirects mean up to eleven requests.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        auto response = co_await connection.get(url.href(), kRequestTimeout);
        if (!response) co_return std::unexpected(std::move(response.error()));
        OriginAnswer answer{std::move(*response)};
        auto location = answer.response.headers.get("location");
        // A redirect status without a Location header counts as a final answer.
        if (!is_redirect(answer.response.status) || !location) co_return answer;
        auto next = url.join(*location);
        if (!next) {
            base::Error error =
                std::move(next.error()).context(fmt::format("invalid redirect location: {}", *location));
            co_return std::unexpected(std::move(error));
        }
        // The target is only recorded, not requested; the caller gets the redirect response
        // itself.
        if (!follow_rule::is_on_origin(*next, origin)) {
            answer.foreign_redirect = next->href();
            co_return answer;
        }
        url = std::move(*next);
    }
    co_return base::err::fail(fmt::format("too many redirects: GET {}", requested));
}

}  // namespace vantle_publish_core::export_::export_http
