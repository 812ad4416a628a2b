#pragma once
// The two crawl loops behind `SiteExporter::run` and the steps they share.

#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/async/cancel_token.hpp"
#include "base/err/error.hpp"
#include "vantle_publish_core/export/exporter.hpp"

namespace vantle_publish_core::export_::exporter {

// Pages between two progress reports.
inline constexpr std::uint64_t kProgressInterval = 10;

inline constexpr std::string_view kTarget = "vantle_publish_core::export::exporter";

// Whether the page workers are the serial crawl's one, which logs each page it takes ("download
// page: {} (from: {})"), or the parallel crawl's.
enum class WorkerMode { serial, parallel };

// `count` page workers (at least one), each a fetcher that sends the page requests, one at a time,
// and a writer that makes each answered page static and applies it, so a worker's next request is
// on its way while its last page is written. At most `count` requests are ever in flight.
boost::asio::awaitable<base::Result<ExportReport>> run_workers(const SiteExporter& exporter,
                                                               const SiteExportOptions& options,
                                                               url_queue::UrlQueue queue, unsigned count,
                                                               WorkerMode mode);
// One page worker.
boost::asio::awaitable<base::Result<ExportReport>> run_serial(const SiteExporter& exporter,
                                                              const SiteExportOptions& options,
                                                              url_queue::UrlQueue queue);
// `options.workers` page workers.
boost::asio::awaitable<base::Result<ExportReport>> run_parallel(const SiteExporter& exporter,
                                                                const SiteExportOptions& options,
                                                                url_queue::UrlQueue queue);

// "export cancelled" once the token has fired.
base::Result<void> check_cancelled(const std::optional<base::async::CancelToken>& token);
// Without a progress callback, the line "export progress: {} pages downloaded" (target
// `export_serve`) at page 1 and every `interval` pages; nothing for an interval of 0.
void log_export_progress(std::uint64_t downloaded, std::uint64_t interval, const SiteExportOptions& options);
// Hands the callback, if any, where the crawl stands.
void emit_progress(const SiteExportOptions& options, const url_queue::UrlQueue& queue, std::uint64_t downloaded,
                   std::uint64_t in_flight, std::string_view current_url);
// Whether `downloaded` is a count that gets a progress report.
inline bool is_progress_point(std::uint64_t downloaded, std::uint64_t interval) {
    return downloaded == 1 || (interval != 0 && downloaded % interval == 0);
}

}  // namespace vantle_publish_core::export_::exporter
