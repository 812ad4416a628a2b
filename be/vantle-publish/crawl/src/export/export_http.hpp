#pragma once
// The HTTP side of the export: page requests that never leave the preview server's origin, each
// worker's on a connection of its own.

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/err/error.hpp"
#include "base/http/client.hpp"
#include "base/http/kept_connection.hpp"
#include "base/url/url.hpp"

namespace vantle_publish_core::export_::export_http {

// The last answer of a page request, and where it redirects when that is off the origin.
struct OriginAnswer {
    base::http::ClientResponse response;
    std::optional<std::string> foreign_redirect{};  // the target of a redirect that leaves the origin
};

// GET `url` (at most 120 s per exchange) on `connection`, following
// redirects (at most 10) while they stay on the origin of `origin` (scheme, host and port, no
// user info; `follow_rule::is_on_origin`). A `url` off that origin is never requested: "request
// outside the preview origin: GET {url}". Other errors: the client's ("http request failed: GET {url}", "http request timed out: GET {url}"),
// "invalid redirect location: {location}", "too many redirects: GET {url}".
// Sends the GET of `url` ahead on `connection` (`KeptConnection::send_ahead`) when it is on the
// origin of `origin`; the later get_on_origin of `url` reads its answer. Whether it was sent.
boost::asio::awaitable<bool> send_ahead(const base::url::Url& url, const base::url::Url& origin,
                                        base::http::KeptConnection& connection);

boost::asio::awaitable<base::Result<OriginAnswer>> get_on_origin(base::url::Url url, base::url::Url origin,
                                                                 base::http::KeptConnection& connection);

}  // namespace vantle_publish_core::export_::export_http
