/*
 * Fetches one page from the origin and turns an answer outside 200 to 399 into an error that shows
 * the start of the body, so that the export stops before it crawls.
 */
#include "export/probe.hpp"

#include <fmt/format.h>

#include "base/http/async_client.hpp"
#include "base/text/utf8.hpp"
#include "base/text/utf8_chars.hpp"
#include "base/text/white_space.hpp"

namespace vantle_publish::export_ {

namespace {

constexpr std::size_t kKeptBodyChars = 500;

// The origin loses its trailing slashes and the path gains a leading one if it has none: "o//" and
// " a.html" give "o/a.html", an empty entry gives "o/".
std::string probe_url(std::string_view origin, std::string_view entry) {
    while (origin.ends_with('/')) origin.remove_suffix(1);
    const std::string_view path = base::text::trim(entry);
    return fmt::format("{}{}{}", origin, path.starts_with('/') ? "" : "/", path);
}

}  // namespace

base::async::Task<base::Result<void>> probe_entry_page(std::string origin, std::string entry) {
    const std::string url = probe_url(origin, entry);
    base::http::AsyncClient client;
    base::http::ClientRequest request;
    request.url = url;
    auto exchange = client.fetch(std::move(request));
    auto answer = co_await std::move(exchange);
    if (!answer) co_return std::unexpected(std::move(answer.error()).context("probe entry page failed: " + url));
    if (answer->status >= 200 && answer->status <= 399) co_return base::Result<void>{};
    const std::string text = base::text::from_utf8_lossy(answer->body);
    // The limit counts characters, so it is first turned into a byte length; a cut at byte 500
    // could split a multibyte character.
    const std::string kept = text.substr(0, base::text::utf8_prefix_bytes(text, kKeptBodyChars));
    co_return base::err::fail(fmt::format("export entry page not ready: HTTP {} {}\n{}", answer->status, url, kept));
}

}  // namespace vantle_publish::export_
