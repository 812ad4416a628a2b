#pragma once
// One page of a static export: requested from the preview server (`request_page`) and made
// static (`page_of_answer`), no lock needed, then recorded in the queue and written under the dist
// folder (`apply_page_fetch`, under the queue's lock).

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/err/error.hpp"
#include "base/url/url.hpp"
#include "export/export_http.hpp"
#include "export/page_file.hpp"
#include "vantle_publish_core/export/export_error.hpp"
#include "vantle_publish_core/export/link_meta.hpp"
#include "vantle_publish_core/export/options.hpp"
#include "vantle_publish_core/export/url_queue.hpp"

namespace vantle_publish_core::export_::download {

// A page the server delivered: its description, the rewritten HTML and its links.
struct FetchedPage {
    link_meta::LinkMeta meta;
    std::string html;
    std::vector<url_queue::QueuedUrl> links;
};

// A page the server answered with a failure status (or a redirect off its origin).
struct FailedPage {
    std::uint16_t status = 0;
    export_error::ExportErrorSummary summary;
};

using PageFetchResult = std::variant<FetchedPage, FailedPage>;

// The preview server's answer to one page request, before its page is made static.
struct PageAnswer {
    base::url::Url url;  // as requested
    export_http::OriginAnswer answer;
};

// The preview server's origin that every page request is checked against, parsed once for a
// worker's requests; a failure is reported by the first request_page.
base::Result<base::url::Url> parsed_origin(const SiteExportOptions& options);

// A queued page's URL parsed once for its requests; a failure is reported by request_page.
base::Result<base::url::Url> parsed_page_url(const std::string& url);

// GET `url` (parsed: `page_url`) on the worker's `connection`, checked against `origin`. Errors,
// which end the export: "invalid url: {url}" (the page's, then the origin's) and the transport
// errors of `export_http::get_on_origin`.
boost::asio::awaitable<base::Result<PageAnswer>> request_page(const std::string& url, const std::string& from,
                                                              const base::Result<base::url::Url>& page_url,
                                                              const base::Result<base::url::Url>& origin,
                                                              base::http::KeptConnection& connection);

// Sends the GET of a page ahead on the worker's `connection`, for a later request_page of it to
// read its answer (`export_http::send_ahead`). Nothing is sent for a URL request_page would
// refuse. Whether it was sent.
boost::asio::awaitable<bool> send_page_ahead(const base::Result<base::url::Url>& page_url,
                                             const base::Result<base::url::Url>& origin,
                                             base::http::KeptConnection& connection);

// The page of an answer. A status outside 200-399 gives a FailedPage (logged with
// "EXPORT_PAGE_FAIL"); so does a redirect that leaves the preview server's origin. Errors, which
// end the export: "invalid title selector: {selector}", those of `page_links::rewrite_links` and
// of `LinkMeta::try_from_url`.
base::Result<PageFetchResult> page_of_answer(const PageAnswer& answered, const std::string& url,
                                             const std::string& from, const SiteExportOptions& options);

// A FailedPage goes to the queue's failed list. A FetchedPage queues its links, is recorded
// and written to its file under the dist folder, unless its file path is unsafe: then it becomes a
// failed page with status 400 and "unsafe page path: {path}". Errors: those of
// `page_file::PageFiles::write`.
base::Result<void> apply_page_fetch(const url_queue::QueuedUrl& item, url_queue::UrlQueue& queue,
                                    page_file::PageFiles& files, PageFetchResult result);

}  // namespace vantle_publish_core::export_::download
