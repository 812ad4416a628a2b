/*
 * Downloads the theme catalogue by asking the configured bases one after another until one gives a
 * readable document. `fetch_from` turns each outcome of a single request into either the document
 * or one line that begins with the URL. `fetch_index` gathers those lines and shows them only when
 * no base is left, so an earlier failure is not reported once a later base succeeds.
 */
#include "theme/fetch_index.hpp"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/http/client.hpp"
#include "base/http/status.hpp"

namespace vnkn_serve::theme {
namespace {

// The document of one base, or its failure line.
base::Result<ThemeIndexFile> fetch_from(base::http::Client& client, const std::string& url) {
    base::http::ClientRequest request{.url = url};
    request.timeout = kThemeIndexTimeout;
    request.max_body_size = kThemeIndexMaxBytes;
    // Filled by the callback as soon as the head arrives, because a failed fetch returns no
    // response to take the status from. With it, a body breaking off after a 200 reads "parse
    // failed", one after a 503 reads "status 503 …", and a refused connection gives the plain
    // transport error.
    std::optional<unsigned> head_status;
    request.on_head = [&head_status](unsigned status, const base::http::Headers&) { head_status = status; };
    auto fetched = client.fetch(request);
    const bool success_head = head_status && *head_status >= 200 && *head_status <= 299;
    if (!fetched) {
        // Once a head has come, the failure is that of its body.
        if (success_head)
            return base::err::fail(fmt::format("{}: parse failed: {}", url, fetched.error().display_chain()));
        if (head_status)
            return base::err::fail(fmt::format("{}: status {}", url, base::http::status_text(*head_status)));
        return base::err::fail(fmt::format("{}: {}", url, fetched.error().display_chain()));
    }
    // A completed fetch says nothing about the status: a 404 with a whole body arrives here.
    if (fetched->status < 200 || fetched->status > 299)
        return base::err::fail(fmt::format("{}: status {}", url, base::http::status_text(fetched->status)));
    auto index = read_theme_index(fetched->body);
    if (!index) return base::err::fail(fmt::format("{}: parse failed: {}", url, index.error().display_chain()));
    return index;
}

}  // namespace

base::Result<ThemeIndexFile> fetch_index(const vantle_publish_core::AssetCdnSettings& cdn) {
    auto bases = vantle_publish_core::configured_cdn_bases(cdn);
    if (!bases) return std::unexpected(std::move(bases.error()));
    base::http::Client client;
    std::string lines;
    for (const std::string& base : *bases) {
        auto index = fetch_from(client, fmt::format("{}/{}", base, kThemeIndexPath));
        if (index) return index;
        // The break goes before each line, so the heading stands alone on the first line and the
        // text has no trailing break.
        lines += "\n" + index.error().message();
    }
    return base::err::fail("fetch theme index failed:" + lines);
}

}  // namespace vnkn_serve::theme
