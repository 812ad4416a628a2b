#pragma once
// One static export crawl against a preview server that already serves the site: pages are taken
// from the queue, fetched, their site links rewritten to site paths (relative ones when asked),
// their links queued and their files written under the dist folder, until nothing is left. With
// one worker the pages are fetched one after the other, the next one requested while the last one
// is written; with more, up to that many requests are in flight at once. Each worker runs on a
// thread of its own for the crawl. The queue, the page files and the progress reports go one page
// at a time.
//
// A page the preview server answers with a status outside 200-399 is a failed page: logged with
// "EXPORT_PAGE_FAIL", listed in the report, not written, and the crawl goes on. Any other failure
// of a page (the server unreachable, a time-out of 120 s, a file that cannot be written) ends the
// crawl with its error; files written by then stay. Aborting the task that awaits `run` stops
// the crawl's workers at once (a page file being written is finished first). Only the preview server's origin is ever fetched: a redirect elsewhere
// makes a failed page.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/err/error.hpp"
#include "vantle_publish_core/export/export_error.hpp"
#include "vantle_publish_core/export/options.hpp"
#include "vantle_publish_core/export/url_queue.hpp"

namespace vantle_publish_core::export_ {

struct ExportReport {
    std::string dist_dir;
    std::vector<export_error::ExportFailedItem> failed;
    std::uint64_t total_pages = 0;  // distinct pages written
    std::uint64_t failed_count = 0;
    std::uint64_t elapsed_ms = 0;
    url_queue::UrlQueue queue;  // for the rule files and the page map
};

class SiteExporter {
public:
    explicit SiteExporter(SiteExportOptions options);

    // Crawls from the queue (made from the options' entry URLs) until it is empty. Errors: the
    // first page error; "export cancelled"; "export task join" over a page task that ended
    // abnormally.
    boost::asio::awaitable<base::Result<ExportReport>> run(url_queue::UrlQueue queue) const;

    // Logs the failed-pages summary and the totals ("Total pages: {}", "Exported to: {}") and
    // hands the queue back.
    ExportReport finish(url_queue::UrlQueue queue) const;

private:
    SiteExportOptions options_;  // the origin without trailing "/"
    std::chrono::steady_clock::time_point started_;
};

}  // namespace vantle_publish_core::export_
