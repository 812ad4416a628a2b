/*
 * Holds the cancellation check and the progress reports of the crawl loops. Progress goes either
 * to the log or to the caller's callback, not to both.
 */
#include <limits>

#include "base/log/log.hpp"
#include "export/exporter_loops.hpp"

namespace vantle_publish_core::export_::exporter {

namespace {

// Clamps at the maximum instead of wrapping; the test subtracts, so it cannot overflow itself.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

base::Result<void> check_cancelled(const std::optional<base::async::CancelToken>& token) {
    // Without a token the crawl cannot be cancelled here.
    if (token && token->cancelled()) return base::err::fail("export cancelled");
    return {};
}

void log_export_progress(std::uint64_t downloaded, std::uint64_t interval, const SiteExportOptions& options) {
    if (interval == 0 || options.progress) return;
    if (is_progress_point(downloaded, interval))
        base::log::info("export_serve", "export progress: {} pages downloaded", downloaded);
}

// The worker loops call this with the queue's lock held, so a slow callback holds up the other
// workers.
void emit_progress(const SiteExportOptions& options, const url_queue::UrlQueue& queue, std::uint64_t downloaded,
                   std::uint64_t in_flight, std::string_view current_url) {
    if (!options.progress) return;
    const auto& failed = queue.failed();
    ExportProgress progress{.current_url = std::string(current_url),
                            .last_failed_url = failed.empty() ? std::string() : failed.back().url,
                            .downloaded = downloaded,
                            .pending = queue.pending_count(),
                            .in_flight = in_flight,
                            .failed = failed.size()};
    // For example 10 downloaded, 4 pending and 2 in flight give 16; the total grows as pages queue
    // new links.
    progress.total = saturating_add(saturating_add(progress.downloaded, progress.pending), progress.in_flight);
    options.progress(progress);
}

}  // namespace vantle_publish_core::export_::exporter
