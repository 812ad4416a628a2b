#include "vantle_publish_core/export/exporter.hpp"

#include <algorithm>

#include "base/log/log.hpp"
#include "export/download.hpp"
#include "export/exporter_loops.hpp"
#include "export/follow_rule.hpp"

namespace vantle_publish_core::export_ {

namespace {

unsigned worker_count(const SiteExportOptions& options) { return std::max(options.workers, 1u); }

}  // namespace

SiteExporter::SiteExporter(base::async::Runtime& runtime, SiteExportOptions options)
    : runtime_(runtime), options_(std::move(options)), started_(std::chrono::steady_clock::now()) {
    options_.origin = std::string(follow_rule::strip_trailing_slashes(options_.origin));
}

boost::asio::awaitable<base::Result<ExportReport>> SiteExporter::run(url_queue::UrlQueue queue) const {
    const unsigned workers = worker_count(options_);
    if (workers >= 2) {
        base::log::info(exporter::kTarget, "export with {} parallel workers", workers);
        co_return co_await exporter::run_parallel(runtime_, *this, options_, std::move(queue));
    }
    base::log::info(exporter::kTarget, "export with 1 worker (serial)");
    co_return co_await exporter::run_serial(runtime_, *this, options_, std::move(queue));
}

ExportReport SiteExporter::finish(url_queue::UrlQueue queue) const {
    const std::uint64_t total = queue.downloaded_count();
    std::vector<export_error::ExportFailedItem> failed = queue.failed();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
    const auto elapsed_ms = static_cast<std::uint64_t>(elapsed.count());
    export_error::log_export_failed_pages_summary(total, failed, elapsed_ms);
    base::log::info(exporter::kTarget, "Total pages: {}", total);
    base::log::info(exporter::kTarget, "Exported to: {}",
                    options_.shown_dist_dir.empty() ? options_.dist_dir : options_.shown_dist_dir);
    const std::uint64_t failed_count = failed.size();
    return ExportReport{.dist_dir = options_.dist_dir,
                        .failed = std::move(failed),
                        .total_pages = total,
                        .failed_count = failed_count,
                        .elapsed_ms = elapsed_ms,
                        .queue = std::move(queue)};
}

namespace exporter {

namespace {

// The pages one after the other, counted in `count`, on the blocking pool: each page is parsed
// and its file written where its answer reached the loop.
boost::asio::awaitable<base::Result<void>> serial_pages(const SiteExportOptions& options, url_queue::UrlQueue& queue,
                                                        std::uint64_t& count) {
    page_file::PageFiles files(options.dist_dir);
    base::http::KeptConnection connection;
    while (auto next = queue.pop()) {
        if (auto live = check_cancelled(options.cancel); !live) co_return std::unexpected(std::move(live.error()));
        base::log::debug(kTarget, "download page: {} (from: {})", next->first, next->second);
        auto fetched = co_await download::fetch_page(next->first, next->second, options, connection);
        if (!fetched) co_return std::unexpected(std::move(fetched.error()));
        if (auto applied = download::apply_page_fetch(*next, queue, files, std::move(*fetched)); !applied)
            co_return applied;
        ++count;
        log_export_progress(count, kProgressInterval, options);
        if (is_progress_point(count, kProgressInterval)) emit_progress(options, queue, count, 0, next->first);
    }
    co_return base::Result<void>{};
}

}  // namespace

boost::asio::awaitable<base::Result<ExportReport>> run_serial(base::async::Runtime& runtime,
                                                              const SiteExporter& exporter,
                                                              const SiteExportOptions& options,
                                                              url_queue::UrlQueue queue) {
    std::uint64_t count = 0;
    auto pages = co_await runtime.on_blocking_pool(serial_pages(options, queue, count));
    if (!pages) co_return std::unexpected(std::move(pages.error()));
    if (count > 0) emit_progress(options, queue, count, 0, "");
    co_return exporter.finish(std::move(queue));
}

}  // namespace exporter

}  // namespace vantle_publish_core::export_
