// The crawl's page workers, each taking the next URL from the queue as soon as its page has been
// answered, so that fetches overlap while queueing, recording, page files and progress reports go
// one page at a time behind the queue's lock; the serial crawl is one such worker. A worker is two
// coroutines on an event loop of its own (one thread): its fetcher sends the page requests and
// hands each answer to its writer, which makes the page static and applies it under the lock. So a
// worker's next request is on its way while its last page is parsed and written, and an answer
// wakes no thread but its worker's. The fetcher also sends the request after the one whose answer
// it awaits ahead on the same connection, so the server, which answers a connection's requests in
// turn, takes it up as soon as it has answered: at most two requests per worker are in flight and
// the server renders one page per worker at a time. A fetcher that finds the queue empty while
// pages are still in flight waits until one of them is applied (its links may queue more); the
// crawl is done when the queue is empty and no page is in flight.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>

#include "base/async/await.hpp"
#include "base/async/channel.hpp"
#include "base/async/event_loop.hpp"
#include "base/async/runtime.hpp"
#include "base/async/watch.hpp"
#include "base/log/log.hpp"
#include "export/download.hpp"
#include "export/exporter_loops.hpp"

namespace vantle_publish_core::export_::exporter {

namespace {

// How long a worker whose fetcher and writer both wait keeps looking for its next answer before
// its thread sleeps: a page renders in a few hundred microseconds, and the wake-up of a sleeping
// worker is paid by the server's thread that sends the answer, on the crawl's critical path.
constexpr std::chrono::microseconds kAnswerSpin{150};

// The queue and its lock, shared by the crawl and its workers, and the signal that a page was
// applied or the crawl is done (its version advances; the value means nothing).
struct SharedQueue {
    SharedQueue(url_queue::UrlQueue q, std::string dist_dir) : queue(std::move(q)), files(std::move(dist_dir)) {}
    std::mutex lock;
    url_queue::UrlQueue queue;
    page_file::PageFiles files;   // under `lock`
    std::uint64_t in_flight = 0;  // under `lock`: taken from the queue and not applied yet
    bool failed = false;          // under `lock`: a page ended the crawl, the other workers stop
    std::atomic<std::uint64_t> downloaded{0};
    base::async::WatchSender<bool> applied{false};

    void fail() {
        {
            const std::lock_guard guard(lock);
            failed = true;
        }
        applied.send(true);
    }
};

// What a fetcher found in the queue.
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

// A page's answer on its way from a worker's fetcher to its writer.
struct Answered {
    url_queue::QueuedUrl item;
    download::PageAnswer answer;
};

// One answered page: made static without the lock, then applied under it.
base::Result<void> write_page(const SiteExportOptions& options, const Answered& answered, SharedQueue& shared) {
    const url_queue::QueuedUrl& item = answered.item;
    auto page = download::page_of_answer(answered.answer, item.first, item.second, options);
    if (!page) return std::unexpected(std::move(page.error()));
    const std::lock_guard guard(shared.lock);
    auto applied = download::apply_page_fetch(item, shared.queue, shared.files, std::move(*page));
    if (!applied) return applied;
    const std::uint64_t downloaded = shared.downloaded.fetch_add(1) + 1;
    const std::uint64_t in_flight = --shared.in_flight;
    log_export_progress(downloaded, kProgressInterval, options);
    if (is_progress_point(downloaded, kProgressInterval))
        emit_progress(options, shared.queue, downloaded, in_flight, item.first);
    return {};
}

// A page taken from the queue, its URL parsed once for its requests.
struct Taking {
    url_queue::QueuedUrl item;
    base::Result<base::url::Url> url;
};

// Requests until the crawl is done or a page fails, each answer handed to the writer; on the
// worker's loop, on a connection of the fetcher's own. The next page's request goes ahead on the
// connection before the answer of the one before is read, so the server has it as soon as it has
// answered. The writer's channel closes when this ends.
boost::asio::awaitable<base::Result<void>> fetch_pages(SiteExportOptions options, WorkerMode mode,
                                                       std::shared_ptr<SharedQueue> shared,
                                                       base::async::ChannelSender<Answered> writer) {
    base::async::WatchReceiver<bool> applied = shared->applied.subscribe();
    base::http::KeptConnection connection;
    const base::Result<base::url::Url> origin = download::parsed_origin(options);
    auto taking = [mode](url_queue::QueuedUrl item) {
        if (mode == WorkerMode::serial)
            base::log::debug(kTarget, "download page: {} (from: {})", item.first, item.second);
        auto url = download::parsed_page_url(item.first);
        return Taking{std::move(item), std::move(url)};
    };
    std::optional<Taking> next;  // taken, and sent ahead when the connection allowed
    bool next_sent = false;
    for (;;) {
        if (auto live = check_cancelled(options.cancel); !live) co_return std::unexpected(std::move(live.error()));
        std::optional<Taking> current = std::move(next);
        bool sent = std::exchange(next_sent, false);
        next.reset();
        if (!current) {
            Taken taken = take_next(*shared);
            if (taken.done) {
                shared->applied.send(true);
                co_return base::Result<void>{};
            }
            if (!taken.next) {
                co_await base::async::changed(applied);
                continue;
            }
            current = taking(std::move(*taken.next));
        }
        if (!sent) sent = co_await download::send_page_ahead(current->url, origin, connection);
        // Behind a request that went ahead only: ahead of one that get sends itself, it would come
        // first. None once the crawl is cancelled.
        const bool go_ahead = sent && check_cancelled(options.cancel).has_value();
        if (Taken ahead = go_ahead ? take_next(*shared) : Taken{}; ahead.next) {
            next = taking(std::move(*ahead.next));
            next_sent = co_await download::send_page_ahead(next->url, origin, connection);
        }
        auto answer = co_await download::request_page(current->item.first, current->item.second, current->url,
                                                      origin, connection);
        if (!answer) {
            shared->fail();
            co_return std::unexpected(std::move(answer.error()));
        }
        Answered answered{std::move(current->item), std::move(*answer)};
        auto handing = base::async::send(writer, std::move(answered));
        if (!co_await std::move(handing)) co_return base::Result<void>{};  // the writer ended the crawl
    }
}

// The fetcher's answers, written one after the other until its channel closes or a page fails;
// on the worker's loop.
boost::asio::awaitable<base::Result<void>> write_pages(SiteExportOptions options, std::shared_ptr<SharedQueue> shared,
                                                       base::async::ChannelReceiver<Answered> answers) {
    for (;;) {
        auto received = co_await base::async::recv(answers);
        if (!received.has_value()) co_return base::Result<void>{};
        if (auto written = write_page(options, received.value(), *shared); !written) {
            shared->fail();
            answers.close();
            co_return written;
        }
        shared->applied.send(true);
    }
}

// A worker's fetcher or writer ended: its result, or the error it threw.
void report_end(const base::async::ChannelSender<base::Result<void>>& ends, std::exception_ptr thrown,
                base::Result<void> result) {
    if (thrown)
        result = std::unexpected(base::async::detail::task_exception_error(thrown, false).context("export task join"));
    ends.try_send(std::move(result));
}

}  // namespace

boost::asio::awaitable<base::Result<ExportReport>> run_workers(const SiteExporter& exporter,
                                                               const SiteExportOptions& options,
                                                               url_queue::UrlQueue queue, unsigned count,
                                                               WorkerMode mode) {
    if (auto live = check_cancelled(options.cancel); !live) co_return std::unexpected(std::move(live.error()));
    auto shared = std::make_shared<SharedQueue>(std::move(queue), options.dist_dir);
    // Each worker's fetcher and writer share a loop of their own; a dropped crawl stops the loops
    // and drops what waits on them. Their ends come through `ends`, two per worker.
    auto [ends, ended] = base::async::channel<base::Result<void>>(0);
    std::vector<std::unique_ptr<base::async::EventLoop>> loops;
    const unsigned workers = std::max(count, 1u);
    for (unsigned i = 0; i < workers; ++i) {
        auto& loop = *loops.emplace_back(std::make_unique<base::async::EventLoop>("quillo-crawl", kAnswerSpin));
        // One answer waits while the writer is busy with the one before.
        auto [writer, answers] = base::async::channel<Answered>(1);
        auto done = [ends](std::exception_ptr thrown, base::Result<void> result) {
            report_end(ends, thrown, std::move(result));
        };
        boost::asio::co_spawn(loop.executor(), fetch_pages(options, mode, shared, std::move(writer)), done);
        boost::asio::co_spawn(loop.executor(), write_pages(options, shared, std::move(answers)), done);
    }
    for (unsigned left = 2 * workers; left > 0; --left) {
        auto end = co_await base::async::recv(ended);
        if (!end.has_value()) co_return base::err::fail("export workers ended without a result");
        if (!end.value()) co_return std::unexpected(std::move(end.value().error()));
    }
    const std::uint64_t downloaded = shared->downloaded.load();
    if (downloaded > 0) {
        const std::lock_guard guard(shared->lock);
        emit_progress(options, shared->queue, downloaded, 0, "");
    }
    url_queue::UrlQueue done = std::move(shared->queue);
    co_return exporter.finish(std::move(done));
}

boost::asio::awaitable<base::Result<ExportReport>> run_serial(const SiteExporter& exporter,
                                                              const SiteExportOptions& options,
                                                              url_queue::UrlQueue queue) {
    co_return co_await run_workers(exporter, options, std::move(queue), 1, WorkerMode::serial);
}

boost::asio::awaitable<base::Result<ExportReport>> run_parallel(const SiteExporter& exporter,
                                                                const SiteExportOptions& options,
                                                                url_queue::UrlQueue queue) {
    co_return co_await run_workers(exporter, options, std::move(queue), options.workers, WorkerMode::parallel);
}

}  // namespace vantle_publish_core::export_::exporter
