/*
 * Starts a site export and closes it with a report. The run picks the serial or parallel loop by
 * worker count and hands it the exporter itself, so that the loop can pass the drained queue back
 * to `finish`, which logs the outcome and builds the report.
 */
#include "vantle_publish_core/export/exporter.hpp"

#include <algorithm>

#include "base/log/log.hpp"
#include "export/exporter_loops.hpp"
#include "export/follow_rule.hpp"

namespace vantle_publish_core::export_ {

namespace {

// A setting of 0 counts as one worker.
unsigned worker_count(const SiteExportOptions& options) { return std::max(options.workers, 1u); }

}  // namespace

SiteExporter::SiteExporter(SiteExportOptions options)
    : options_(std::move(options)), started_(std::chrono::steady_clock::now()) {
    options_.origin = std::string(follow_rule::strip_trailing_slashes(options_.origin));
}

boost::asio::awaitable<base::Result<ExportReport>> SiteExporter::run(url_queue::UrlQueue queue) const {
    const unsigned workers = worker_count(options_);
    if (workers >= 2) {
        base::log::info(exporter::kTarget, "export with {} parallel workers", workers);
        co_return co_await exporter::run_parallel(*this, options_, std::move(queue));
    }
    base::log::info(exporter::kTarget, "export with 1 worker (serial)");
    co_return co_await exporter::run_serial(*this, options_, std::move(queue));
}

ExportReport SiteExporter::finish(url_queue::UrlQueue queue) const {
    const std::uint64_t total = queue.downloaded_count();
    // A list of its own, so the queue can still be moved into the report below.
    std::vector<export_error::ExportFailedItem> failed = queue.failed();
    // Measured from the exporter's construction, not from the start of the run.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    const auto elapsed_ms = static_cast<std::uint64_t>(elapsed.count());
    export_error::log_export_failed_pages_summary(total, failed, elapsed_ms);
    base::log::info(exporter::kTarget, "Total pages: {}", total);
    base::log::info(exporter::kTarget, "Exported to: {}",
                    options_.shown_dist_dir.empty() ? options_.dist_dir : options_.shown_dist_dir);
    // Read before the list is moved: the initialisers below run in order, and `failed` comes
    // before `failed_count`.
    const std::uint64_t failed_count = failed.size();
    return ExportReport{.dist_dir = options_.dist_dir,
                        .failed = std::move(failed),
                        .total_pages = total,
                        .failed_count = failed_count,
                        .elapsed_ms = elapsed_ms,
                        .queue = std::move(queue)};
}

}  // namespace vantle_publish_core::export_
