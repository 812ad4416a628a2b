/*
 * Turns one queued URL into a written page or a recorded failure, in three steps. The request step
 * fetches the URL over a kept connection. The answer step decodes the body, rewrites its links and
 * takes its title, without touching the queue or the disk. The apply step is where the queue
 * changes and the file is written; the queue has no lock, so pages must be applied one at a time.
 * A failed page travels as an ordinary result and the crawl goes on, while an unexpected result is
 * an error that ends it.
 */
#include "export/download.hpp"

#include <fmt/format.h>

#include "base/html/parse.hpp"
#include "base/html/plain_document.hpp"
#include "base/html/selector.hpp"
#include "base/html/serialize.hpp"
#include "base/log/log.hpp"
#include "base/text/charset.hpp"
#include "base/url/url.hpp"
#include "export/export_http.hpp"
#include "export/follow_rule.hpp"
#include "export/page_file.hpp"
#include "export/page_links.hpp"
#include "vantle_markdown/dom.hpp"

namespace vantle_publish_core::export_::download {

namespace {

constexpr std::string_view kTarget = "vantle_publish_core::export::download";
// The status given to a page refused here for its file path. The server answered such a page with
// 200 to 399, so this number in the log and report comes from the exporter.
constexpr std::uint16_t kUnsafePathStatus = 400;

// Serves pages and error bodies alike. Without a Content-Type header, or a charset in it, the
// decoder is called with no charset.
std::string body_text(const base::http::ClientResponse& response) {
    std::optional<std::string> charset;
    if (auto type = response.headers.get("content-type")) charset = base::http::content_type_charset(*type);
    return base::text::decode_to_utf8(response.body, charset);
}

// A page header's value: absent, or anything but visible ASCII, spaces and tabs, reads as empty.
std::string page_header(const base::http::Headers& headers, std::string_view name) {
    auto value = headers.get(name);
    if (!value) return {};
    // One bad byte empties the whole value. A byte such as 0xC3 fails either way: as a signed char
    // it is negative and so below 0x20, as an unsigned one it is above 0x7E.
    for (char c : *value)
        if (c != '\t' && (c < 0x20 || c > 0x7E)) return {};
    return std::string(*value);
}

// A selector that does not parse is an error and ends the crawl; one that matches nothing gives an
// empty title.
base::Result<std::string> page_title(const base::html::Dom& dom, const SiteExportOptions& options) {
    const std::string_view text = options.title_selector ? std::string_view(*options.title_selector) : "title";
    auto selector = base::html::Selector::parse(text);
    if (!selector)
        return std::unexpected(std::move(selector.error()).context(fmt::format("invalid title selector: {}", text)));
    const base::html::NodeId first = selector->select_first(dom, dom.root());
    return first == base::html::no_node ? std::string() : vantle_markdown::inner_text(dom, first);
}

FailedPage failed_page(std::uint16_t status, std::string_view url, std::string_view from,
                       export_error::ExportErrorSummary summary) {
    // Logging comes first because the next line moves the summary away.
    export_error::log_export_page_fail(status, url, from, summary);
    return FailedPage{status, std::move(summary)};
}

// The last step of both ways through static_page. The metadata comes from the requested URL and
// two response headers; if it cannot be built, the rewritten page is dropped and the error
// returned.
base::Result<FetchedPage> fetched_page(const base::url::Url& page_url, const base::http::ClientResponse& response,
                                       std::string title, std::string html, std::vector<url_queue::QueuedUrl> links) {
    auto meta = link_meta::LinkMeta::try_from_url(page_url, page_header(response.headers, "x-page-id"),
                                                  std::move(title), page_header(response.headers, "x-template-path"));
    if (!meta) return std::unexpected(std::move(meta.error()));
    return FetchedPage{std::move(*meta), std::move(html), std::move(links)};
}

// The page's tree is written as the serialiser writes it. Most pages are plain documents, written
// straight from their markup with the same bytes, links and title; the rest are parsed.
base::Result<FetchedPage> static_page(const base::url::Url& page_url, const base::http::ClientResponse& response,
                                      const SiteExportOptions& options) {
    const std::string body = body_text(response);
    // The plain document brings the title of the default selector with it. Any other selector has
    // to be matched against a parsed tree.
    if (!options.title_selector || *options.title_selector == "title") {
        if (auto plain = base::html::plain_document(body)) {
            auto links = page_links::rewrite_links(*plain, page_url, options);
            if (!links) return std::unexpected(std::move(links.error()));
            return fetched_page(page_url, response, std::move(plain->title), std::move(plain->html), std::move(*links));
        }
    }
    base::html::Dom dom = base::html::parse_document(body);
    // Rewriting changes the tree in place, so it must come before outer_html below, or the file
    // would keep the preview server's links.
    auto links = page_links::rewrite_links(dom, page_url, options);
    if (!links) return std::unexpected(std::move(links.error()));
    auto title = page_title(dom, options);
    if (!title) return std::unexpected(std::move(title.error()));
    return fetched_page(page_url, response, std::move(*title), base::html::outer_html(dom, dom.root()),
                        std::move(*links));
}

}  // namespace

base::Result<base::url::Url> parsed_origin(const SiteExportOptions& options) {
    auto origin = base::url::Url::parse(follow_rule::strip_trailing_slashes(options.origin));
    if (!origin) return std::unexpected(std::move(origin.error()).context(fmt::format("invalid url: {}", options.origin)));
    return origin;
}

base::Result<base::url::Url> parsed_page_url(const std::string& url) {
    auto page_url = base::url::Url::parse(url);
    if (!page_url) return std::unexpected(std::move(page_url.error()).context(fmt::format("invalid url: {}", url)));
    return page_url;
}

// The parameters are references held across the await, so the caller must keep them alive until
// the task ends. The two parsed URLs may hold errors, which are copied out and leave the caller's
// results intact; the page URL's error is reported first.
boost::asio::awaitable<base::Result<PageAnswer>> request_page(const std::string& url, const std::string& from,
                                                              const base::Result<base::url::Url>& page_url,
                                                              const base::Result<base::url::Url>& origin,
                                                              base::http::KeptConnection& connection) {
    base::log::debug(kTarget, "request page: {} (from: {})", url, from);
    if (!page_url) co_return std::unexpected(page_url.error());
    if (!origin) co_return std::unexpected(origin.error());
    auto answer = co_await export_http::get_on_origin(*page_url, *origin, connection);
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    co_return PageAnswer{*page_url, std::move(*answer)};
}

boost::asio::awaitable<bool> send_page_ahead(const base::Result<base::url::Url>& page_url,
                                             const base::Result<base::url::Url>& origin,
                                             base::http::KeptConnection& connection) {
    // An unparsed URL only means nothing is sent ahead. Its error surfaces when request_page is
    // given the same result.
    if (!page_url || !origin) co_return false;
    co_return co_await export_http::send_ahead(*page_url, *origin, connection);
}

base::Result<PageFetchResult> page_of_answer(const PageAnswer& answered, const std::string& url,
                                             const std::string& from, const SiteExportOptions& options) {
    const base::http::ClientResponse& response = answered.answer.response;
    const auto status = static_cast<std::uint16_t>(response.status);
    // Tested before the status range, since a redirect status such as 302 lies within 200 to 399
    // and would otherwise be exported as a page.
    if (answered.answer.foreign_redirect) {
        export_error::ExportErrorSummary summary{
            fmt::format("redirect outside the preview origin: {}", *answered.answer.foreign_redirect)};
        return failed_page(status, url, from, std::move(summary));
    }
    if (status < 200 || status > 399) {
        const std::string body = body_text(response);
        FailedPage failed = failed_page(status, url, from, export_error::parse_export_error_summary(body));
        // The failure record holds only the bounded summary; the full body goes out at debug
        // level.
        base::log::event(base::log::Level::Debug, kTarget, "export page fetch failed (full response body)",
                         {{"url", url}, {"from", from}, {"status", status}, {"body", body}});
        return failed;
    }
    auto page = static_page(answered.url, response, options);
    if (!page) return std::unexpected(std::move(page.error()));
    return std::move(*page);
}

base::Result<void> apply_page_fetch(const url_queue::QueuedUrl& item, url_queue::UrlQueue& queue,
                                    page_file::PageFiles& files, PageFetchResult result) {
    if (auto* failed = std::get_if<FailedPage>(&result)) {
        queue.add_failed({.url = item.first,
                          .from = item.second,
                          .error = std::move(failed->summary.summary),
                          .error_log_id = std::move(failed->summary.error_log_id),
                          .status = failed->status});
        return {};
    }
    auto& page = std::get<FetchedPage>(result);
    const std::string path = page_file::page_file_path(page.meta);
    // Checked before the queue is touched, so a refused page has none of its links queued, is not
    // marked as downloaded and writes no file.
    if (!page_file::is_safe_page_path(path)) {
        FailedPage unsafe =
            failed_page(kUnsafePathStatus, item.first, item.second, {fmt::format("unsafe page path: {}", path)});
        // Recurses once at most, because the result passed on is a FailedPage and takes the first
        // branch.
        return apply_page_fetch(item, queue, files, std::move(unsafe));
    }
    // The result of try_push is ignored, as false just means the link is not crawled. The queue is
    // a stack, so the page's last new link is taken first.
    for (const auto& [link, from] : page.links) queue.try_push(link, from);
    // Recorded under the URL as requested and before the write. If the write fails, the page is
    // already in the ledger, but the returned error ends the crawl.
    queue.mark_downloaded(item.first, page.meta);
    return files.write(path, page.html);
}

}  // namespace vantle_publish_core::export_::download
