// The parallel crawl: page tasks fetch at the same time, while queueing, recording, page files and
// progress reports go one page at a time behind the queue's lock. The lock is a plain mutex held
// only while a thread works on the queue, never across a hand-over between threads: a page's
// file is written on the blocking pool with the lock taken there, so the next page waits for
// the write alone, not for the threads to wake in turn.

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "base/async/await.hpp"
#include "base/async/semaphore.hpp"
#include "base/async/task_set.hpp"
#include "export/download.hpp"
#include "export/exporter_loops.hpp"

namespace vantle_publish_core::export_::exporter {

namespace {

// The queue and its lock, shared by the loop and its page tasks.
struct SharedQueue {
    explicit SharedQueue(url_queue::UrlQueue q) : queue(std::move(q)) {}
    std::mutex lock;
    url_queue::UrlQueue queue;
};

struct Counters {
    std::atomic<std::uint64_t> downloaded{0};
    std::atomic<std::uint64_t> in_flight{0};
};

// One page: fetched without the lock, then applied under it. The permit is the page's worker slot.
boost::asio::awaitable<base::Result<void>> page_task(base::async::Runtime& runtime, base::async::Permit permit,
                                                     SiteExportOptions options, url_queue::QueuedUrl item,
                                                     std::shared_ptr<SharedQueue> shared,
                                                     std::shared_ptr<Counters> counters) {
    if (auto live = check_cancelled(options.cancel); !live) co_return std::unexpected(std::move(live.error()));
    auto fetched = co_await download::fetch_page(item.first, item.second, options);
    if (!fetched) co_return std::unexpected(std::move(fetched.error()));
    auto apply = [&]() -> base::Result<void> {
        const std::lock_guard guard(shared->lock);
        auto applied = download::apply_page_fetch(item, shared->queue, options, std::move(*fetched));
        if (!applied) return applied;
        const std::uint64_t downloaded = counters->downloaded.fetch_add(1) + 1;
        const std::uint64_t in_flight = counters->in_flight.fetch_sub(1) - 1;
        log_export_progress(downloaded, kProgressInterval, options);
        if (is_progress_point(downloaded, kProgressInterval))
            emit_progress(options, shared->queue, downloaded, in_flight, item.first);
        return {};
    };
    auto applied = co_await runtime.spawn_blocking(std::move(apply));
    if (!applied) co_return std::unexpected(std::move(applied.error()));
    if (!*applied) co_return std::unexpected(std::move(applied->error()));
    permit.release();
    co_return base::Result<void>{};
}

}  // namespace

boost::asio::awaitable<base::Result<ExportReport>> run_parallel(base::async::Runtime& runtime,
                                                                const SiteExporter& exporter,
                                                                const SiteExportOptions& options,
                                                                url_queue::UrlQueue queue) {
    auto shared = std::make_shared<SharedQueue>(std::move(queue));
    auto counters = std::make_shared<Counters>();
    const base::async::Semaphore workers(std::max(options.workers, 1u));
    // Declared last, so its tasks are aborted first when the crawl is dropped.
    base::async::TaskSet<base::Result<void>> tasks(runtime);
    for (;;) {
        if (auto live = check_cancelled(options.cancel); !live) co_return std::unexpected(std::move(live.error()));
        while (auto permit = workers.try_acquire()) {
            auto next = [&] {
                const std::lock_guard guard(shared->lock);
                return shared->queue.pop();
            }();
            if (!next) break;
            counters->in_flight.fetch_add(1);
            tasks.spawn(page_task(runtime, std::move(*permit), options, std::move(*next), shared, counters));
        }
        const std::uint64_t in_flight = counters->in_flight.load();
        const std::size_t pending = [&] {
            const std::lock_guard guard(shared->lock);
            return shared->queue.pending_count();
        }();
        if (pending == 0 && in_flight == 0 && tasks.empty()) break;
        // With no task left to wait for, the next round takes the pending URLs.
        auto joined = co_await tasks.join_next();
        if (!joined) continue;
        if (!*joined) co_return std::unexpected(joined->error().context("export task join"));
        if (!**joined) co_return std::unexpected(std::move((*joined)->error()));
    }
    const std::uint64_t downloaded = counters->downloaded.load();
    if (downloaded > 0) {
        const std::lock_guard guard(shared->lock);
        emit_progress(options, shared->queue, downloaded, 0, "");
    }
    url_queue::UrlQueue done = std::move(shared->queue);
    co_return exporter.finish(std::move(done));
}

}  // namespace vantle_publish_core::export_::exporter
