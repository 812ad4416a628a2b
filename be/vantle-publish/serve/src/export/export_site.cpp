/*
 * Runs one export of the site from start to end. It waits for the preview server at the origin,
 * holds back index changes, probes the first entry page, crawls from the entry URLs and writes the
 * extend pages and rule files; after that come the totals and the search push. The crawl's queue
 * links the steps, as the rule files and the totals are read from it once the crawl has ended. An
 * error in the wait, probe, crawl or file step ends the run at once, while pages that fail to
 * download only turn the returned flag to false.
 */
#include <map>

#include <fmt/format.h>

#include "base/json/value.hpp"
#include "base/log/log.hpp"
#include "base/text/white_space.hpp"
#include "export/duration.hpp"
#include "export/log_target.hpp"
#include "export/probe.hpp"
#include "export/rule_files.hpp"
#include "vantle_publish/export/export.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/serve/resources.hpp"
#include "vantle_publish/storage/fs_sync.hpp"
#include "vantle_publish_core/export/export_error.hpp"
#include "vantle_publish_core/export/exporter.hpp"
#include "vantle_publish_core/export/preview.hpp"
#include "vantle_publish_core/js_render/pool.hpp"
#include "vantle_publish_core/parallelism.hpp"
#include "vnkp_algolia/config.hpp"

namespace vantle_publish::export_ {

namespace {

namespace core_export = vantle_publish_core::export_;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kExportReadyTimeout{120};

// The configured start URLs; without them the home page, then the pages that the configuration's
// `export_pages` lists (the pages no link leads to, such as the theme's "404.html").
std::vector<std::string> export_entry_urls(const serve::ServeArgs& args,
                                           const publish_runtime::PublishRuntime& runtime) {
    // A start list that is set replaces everything else, even when it is empty; export_site
    // therefore checks for an empty list before it looks at the first entry.
    if (args.start_urls) return *args.start_urls;
    const std::string base = args.get_base_prefix();
    std::vector<std::string> entries{base + "/index.html"};
    const base::json::Object config = runtime.engine()->get_materialized_cfg(args.lang);
    const auto pages = config.find("export_pages");
    if (pages == config.end() || !pages->second.is_array()) return entries;
    // Items that are not strings are skipped, and so is one made of slashes alone. If the base
    // prefix is "/docs", the item "//404.html" is cut to "404.html" and becomes the entry
    // "/docs/404.html".
    for (const auto& page : pages->second.as_array()) {
        if (!page.is_string()) continue;
        std::string_view path = page.as_string();
        while (path.starts_with('/')) path.remove_prefix(1);
        if (!path.empty()) entries.push_back(base + "/" + std::string(path));
    }
    return entries;
}

// Trims white space first, as the probe does, so that an absolute entry with leading blanks is
// still recognized and not joined to the origin as if it were a path.
bool is_absolute_entry(std::string_view entry) {
    const std::string_view trimmed = base::text::trim(entry);
    return trimmed.starts_with("http://") || trimmed.starts_with("https://");
}

std::string origin_without_trailing_slashes(std::string text) {
    while (text.ends_with('/')) text.pop_back();
    return text;
}

core_export::SiteExportOptions crawl_options(const serve::ServeArgs& args, std::string origin,
                                             const std::filesystem::path& dist, const std::filesystem::path& shown_dist,
                                             std::vector<std::string> entries, std::size_t workers) {
    core_export::SiteExportOptions options;
    options.origin = std::move(origin);
    options.base_prefix = args.base_prefix;
    options.dist_dir = paths::path_text(dist);
    options.shown_dist_dir = paths::path_text(shown_dist);
    options.entry_urls = std::move(entries);
    options.stop_urls = args.stop_urls;
    options.title_selector = args.title_selector;
    options.ready_timeout = kExportReadyTimeout;
    options.workers = static_cast<unsigned>(workers);
    options.relative_link = args.relative_link;
    return options;
}

void log_totals(const core_export::url_queue::UrlQueue& queue, const std::filesystem::path& dist) {
    const std::size_t total = queue.downloaded_count();
    core_export::export_error::log_export_failed_pages_summary(total, queue.failed(), 0);
    base::log::info(kLogTarget, "Total pages: {}", total);
    // An ordered map, so the lines come by rising status: failures 404, 500, 404 give "Error
    // HTTP-404: 2" and then "Error HTTP-500: 1".
    std::map<std::uint16_t, std::size_t> by_status;
    for (const auto& item : queue.failed()) ++by_status[item.status];
    for (const auto& [status, count] : by_status) base::log::error(kLogTarget, "Error HTTP-{}: {}", status, count);
    base::log::info(kLogTarget, "Exported to: {}", paths::path_text(dist));
}

// The search push the site configuration asks for; its outcome is only logged.
base::async::Task<base::Result<void>> push_search_index(base::async::Runtime& rt, const serve::ServeArgs& args,
                                                        const publish_runtime::PublishRuntime& runtime) {
    base::json::Value config(runtime.engine()->get_materialized_cfg(args.lang));
    // A dist or vantle directory that cannot be resolved is returned as an error and fails the
    // export; a failure of the push itself is turned into a log line and a successful result.
    auto dist = args.get_dist_dir();
    if (!dist) co_return std::unexpected(std::move(dist.error()));
    auto vantle = args.get_vantle_dir();
    if (!vantle) co_return std::unexpected(std::move(vantle.error()));
    std::string cache = paths::path_text(*vantle / "cache/algolia-push-failed.json");
    auto push = vnkp_algolia::config::try_push_dist_after_export(rt, std::move(config), paths::path_text(*dist),
                                                                 std::move(cache));
    auto pushed = co_await std::move(push);
    if (!pushed) {
        base::log::error(kLogTarget, "Algolia push failed (export still succeeded): {}",
                         pushed.error().display_chain());
    } else if (const auto& summary = *pushed) {
        base::log::info(kLogTarget, "Algolia push: pages_ok={}, chunks={}, elapsed={}s", summary->pages_ok,
                        summary->chunks, summary->elapsed_secs);
    }
    co_return base::Result<void>{};
}

}  // namespace

base::async::Task<base::Result<bool>> export_with_runtime(base::async::Runtime& rt, serve::ServeArgs args,
                                                          std::string origin,
                                                          std::shared_ptr<publish_runtime::PublishRuntime> runtime,
                                                          std::optional<std::filesystem::path> shown_dist) {
    // The clock starts here for callers that have no start time of their own; export_site takes it
    // as a parameter, so that work done before the call can count towards the logged elapsed time.
    const auto started = Clock::now();
    auto task = export_site(rt, std::move(args), std::move(origin), std::move(runtime), started, std::move(shown_dist));
    co_return co_await std::move(task);
}

// Gives true when no page failed, false when the crawl finished with failed pages, and an error
// when a step could not be done. A false result still has the rule files, the totals and the
// search push behind it.
base::async::Task<base::Result<bool>> export_site(base::async::Runtime& rt, serve::ServeArgs args, std::string origin,
                                                  std::shared_ptr<publish_runtime::PublishRuntime> runtime,
                                                  Clock::time_point started,
                                                  std::optional<std::filesystem::path> shown_dist) {
    std::vector<std::string> entries = export_entry_urls(args, *runtime);
    auto dist = args.get_dist_dir();
    if (!dist) co_return std::unexpected(std::move(dist.error()));
    // Rule files are written to `*dist`; `shown`, when the caller gives one, takes its place in
    // the closing log and goes to the crawler as a separate option.
    const std::filesystem::path shown = shown_dist.value_or(*dist);
    const std::size_t workers = vantle_publish_core::parallelism::resolve_export_workers(args.export_workers);
    // The literal true asks for the worker count of an export run, whatever `args.env_is_export`
    // says.
    const std::size_t js_workers = vantle_publish_core::js_render::js_render_worker_count(true, args.export_workers);
    base::log::event(base::log::Level::Info, kLogTarget,
                     "export concurrency (BFS download / preview render cap / JsRender)",
                     {{"export_workers", workers}, {"js_render_workers", js_workers}});

    // Has to come before the next statement, which moves `origin` away. `entries` is copied there
    // instead, as the probe and the queue still need it.
    const std::string trimmed = origin_without_trailing_slashes(origin);
    const core_export::SiteExporter exporter(crawl_options(args, std::move(origin), *dist, shown, entries, workers));

    auto wait = core_export::preview::wait_preview_ready(trimmed, kExportReadyTimeout);
    if (auto ready = co_await std::move(wait); !ready)
        co_return std::unexpected(std::move(ready.error()).context("wait preview ready before export"));

    // From the probe to the last rule file every page and file is made from one state of the
    // index: a note rewritten meanwhile (a new id gives its page a new name) would otherwise be
    // linked under its old name by pages made before and its new one by pages made after, and
    // its old page would be gone by the time it is fetched. The changes wait for the hold.
    // Only the preview server is ever asked: an absolute entry is refused before the probe.
    if (!entries.empty() && is_absolute_entry(entries.front()))
        co_return base::err::fail("not support absolute url entrypoint");
    // Declared outside the `if` so that the hold lasts past it, until the release after the rule
    // files. Without a file sync the permit stays empty and the export runs without a hold.
    base::async::Permit index_held;
    if (const auto sync = runtime->fs_sync()) {
        auto held = co_await sync->hold_changes();
        if (held) index_held = std::move(*held);
    }

    if (!entries.empty()) {
        auto probe = probe_entry_page(trimmed, entries.front());
        if (auto probed = co_await std::move(probe); !probed)
            co_return std::unexpected(std::move(probed.error()).context("probe export entry page"));
    }

    auto queue = core_export::url_queue::UrlQueue::create(entries, trimmed, args.base_prefix, args.stop_urls);
    if (!queue) co_return std::unexpected(std::move(queue.error()));
    auto crawl = exporter.run(std::move(*queue));
    auto report = co_await std::move(crawl);
    if (!report) co_return std::unexpected(std::move(report.error()));
    const core_export::url_queue::UrlQueue& crawled = report->queue;

    // The extend pages and the rule files are file work: on the blocking pool.
    const RuleFileSwitches switches{
        .nginx_map = args.nginx_map, .vercel = args.vercel, .publish_map = args.publish_map};
    // Captures by reference, which works because this coroutine stays suspended in the co_await
    // below, with its locals alive, until the work is done. The extend pages go first; if copying
    // them fails, no rule file is written.
    auto write_files = [&]() -> base::Result<void> {
        if (auto copied = serve::copy_extend_pages(args); !copied) return copied;
        return write_rule_files(switches, *dist, crawled, *runtime);
    };
    auto files = rt.spawn_blocking(std::move(write_files));
    auto written = co_await std::move(files);
    // Two layers of failure: the outer result is that of the blocking task, the inner one that of
    // the copying and writing.
    if (!written) co_return std::unexpected(std::move(written.error()));
    if (!*written) co_return std::unexpected(std::move(written->error()));
    // Given back before the logging and the search push, which work from the finished queue and
    // the dist folder, so that waiting changes are not held up by the push.
    index_held.release();

    log_totals(crawled, shown);
    const bool all_pages = crawled.failed().empty();

    auto push = push_search_index(rt, args, *runtime);
    if (auto pushed = co_await std::move(push); !pushed) co_return std::unexpected(std::move(pushed.error()));

    base::log::info(kLogTarget, "Elapsed time: {}", format_duration_prefer_ms(Clock::now() - started));
    co_return all_pages;
}

}  // namespace vantle_publish::export_
