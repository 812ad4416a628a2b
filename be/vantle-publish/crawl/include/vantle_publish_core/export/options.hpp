#pragma once
// The options of one static export crawl, built by the export driver.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/async/cancel_token.hpp"

namespace vantle_publish_core::export_ {

// Where a crawl stands, handed to the progress callback at page 1, every tenth page and once at
// the end (with an empty `current_url`).
struct ExportProgress {
    std::string current_url;       // the page just finished; empty in the final record
    std::string last_failed_url;   // the last failed page; empty when none failed
    std::uint64_t downloaded = 0;  // pages fetched and applied, failed ones included
    std::uint64_t pending = 0;     // URLs waiting in the queue
    std::uint64_t in_flight = 0;   // pages taken from the queue, not applied yet; at most 1 in serial mode
    std::uint64_t total = 0;       // downloaded + pending + in_flight, saturating
    std::uint64_t failed = 0;
};

using ProgressCallback = std::function<void(const ExportProgress&)>;

struct SiteExportOptions {
    std::string origin;       // scheme, loopback address and port of the preview server
    std::string base_prefix;  // the site's base prefix; the leading "/" is optional
    std::string dist_dir;     // the output folder
    // The folder the closing line "Exported to: {}" names, where the caller puts the output folder
    // in place of another once the crawl has ended; `dist_dir` when empty.
    std::string shown_dist_dir;
    std::vector<std::string> entry_urls;        // entry paths of the crawl
    std::vector<std::string> stop_urls;         // path prefixes never crawled
    std::optional<std::string> title_selector;  // CSS selector of a page's title; "title" when none
    std::chrono::seconds ready_timeout{120};    // how long the driver waits for the preview server
    unsigned workers = 1;                       // page workers; 0 counts as 1
    // Called from the page task that finished a page, one call at a time; none: progress goes to
    // the log ("export progress: {} pages downloaded", target `export_serve`).
    ProgressCallback progress{};
    // Consulted before each page: once it has fired the crawl ends with "export cancelled".
    std::optional<base::async::CancelToken> cancel{};
    bool relative_link = false;  // hrefs relative to the page instead of site paths
};

}  // namespace vantle_publish_core::export_
