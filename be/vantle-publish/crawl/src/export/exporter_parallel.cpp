// The parallel crawl: `workers` page workers, each taking the next URL from the queue as soon as
// its page is written, so that fetches overlap while queueing, recording, page files and progress
// reports go one page at a time behind the queue's lock. A worker runs on the blocking pool: it
// parses its page and writes its file where the answer reached it, with the lock taken there and
// never held across a hand-over between threads. A worker that finds the queue empty while
// pages are still in flight waits until one of them is applied (its links may queue more); the
// crawl is done when the queue is empty and no page is in flight.

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

#include "base/async/await.hpp"
#include "base/async/task_set.hpp"
#include "base/async/watch.hpp"
#include "export/download.hpp"
#include "export/exporter_loops.hpp"

namespace vantle_publish_core::export_::exporter {

namespace {

// The queue and its lock, shared by the loop and its workers, and the signal that a page was
// applied or the crawl is done (its version advances; the value means nothing).
struct SharedQueue {
    SharedQueue(url_queue::UrlQueue q, std::string dist_dir) : queue(std::move(q)), files(std::move(dist_dir)) {}
    std::mutex lock;
    url_queue::UrlQueue queue;
    page_file::PageFiles files;   // under `lock`
    std::uint64_t in_flight = 0;  // under `lock`
    bool failed = false;          // under `lock`: a page ended the crawl, the other workers stop
    std::atomic<std::uint64_t> downloaded{0};
    base::async::WatchSender<bool> applied{false};
};

// What a worker found in the queue.
struct Taken {
    std::optional<url_queue::QueuedUrl> next;
    bool done = false;  // nothing pending and nothing in flight, or a page ended the crawl
};

Taken take_next(SharedQueue& shared) {
    const std::lock_guard guard(shared.lock);
    if (shared.failed) return Taken{std::nullopt, true};
    Taken taken{shared.queue.pop()};
    if (taken.next)
        ++shared.in_flight;
    else
        taken.done = shared.in_flight == 0;
    return taken;
}

// One page: fetched without the lock, then applied under it.
boost::asio::awaitable<base::Result<void>> run_page(const SiteExportOptions& options, url_queue::QueuedUrl item,
                                                    SharedQueue& shared) {
    auto fetched = co_await download::fetch_page(item.first, item.second, options);
    if (!fetched) co_return std::unexpected(std::move(fetched.error()));
    const std::lock_guard guard(shared.lock);
    auto applied = download::apply_page_fetch(item, shared.queue, shared.files, std::move(*fetched));
    if (!applied) co_return applied;
    const std::uint64_t downloaded = shared.downloaded.fetch_add(1) + 1;
    const std::uint64_t in_flight = --shared.in_flight;
    log_export_progress(downloaded, kProgressInterval, options);
    if (is_progress_point(downloaded, kProgressInterval))
        emit_progress(options, shared.queue, downloaded, in_flight, item.first);
    co_return base::Result<void>{};
}

// Pages until the crawl is done or a page fails; on the blocking pool.
boost::asio::awaitable<base::Result<void>> worker_pages(SiteExportOptions options,
                                                        std::shared_ptr<SharedQueue> shared) {
    base::async::WatchReceiver<bool> applied = shared->applied.subscribe();
    for (;;) {
        if (auto live = check_cancelled(options.cancel); !live) co_return std::unexpected(std::move(live.error()));
        Taken taken = take_next(*shared);
        if (taken.done) {
            shared->applied.send(true);
            co_return base::Result<void>{};
        }
        if (!taken.next) {
            co_await base::async::changed(applied);
            continue;
        }
        auto page = co_await run_page(options, std::move(*taken.next), *shared);
        if (!page) {
            {
                const std::lock_guard guard(shared->lock);
                shared->failed = true;
            }
            shared->applied.send(true);
            co_return page;
        }
        shared->applied.send(true);
    }
}

boost::asio::awaitable<base::Result<void>> page_worker(base::async::Runtime& runtime, SiteExportOptions options,
                                                       std::shared_ptr<SharedQueue> shared) {
    co_return co_await runtime.on_blocking_pool(worker_pages(std::move(options), std::move(shared)));
}

}  // namespace

boost::asio::awaitable<base::Result<ExportReport>> run_parallel(base::async::Runtime& runtime,
                                                                const SiteExporter& exporter,
                                                                const SiteExportOptions& options,
                                                                url_queue::UrlQueue queue) {
    if (auto live = check_cancelled(options.cancel); !live) co_return std::unexpected(std::move(live.error()));
    auto shared = std::make_shared<SharedQueue>(std::move(queue), options.dist_dir);
    // Declared last, so its tasks are aborted first when the crawl is dropped.
    base::async::TaskSet<base::Result<void>> workers(runtime);
    for (unsigned i = 0; i < std::max(options.workers, 1u); ++i) workers.spawn(page_worker(runtime, options, shared));
    while (auto joined = co_await workers.join_next()) {
        if (!*joined) co_return std::unexpected(joined->error().context("export task join"));
        if (!**joined) co_return std::unexpected(std::move((*joined)->error()));
    }
    const std::uint64_t downloaded = shared->downloaded.load();
    if (downloaded > 0) {
        const std::lock_guard guard(shared->lock);
        emit_progress(options, shared->queue, downloaded, 0, "");
    }
    url_queue::UrlQueue done = std::move(shared->queue);
    co_return exporter.finish(std::move(done));
}

}  // namespace vantle_publish_core::export_::exporter
