#include "starter/notify_job.hpp"

#include <system_error>

#include "base/async/await.hpp"
#include "base/log/log.hpp"
#include "vantle_publish/path_components.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/serve/log_target.hpp"
#include "vantle_publish_core/engine.hpp"

namespace vantle_publish::serve {
namespace {

namespace fs = std::filesystem;
using base::async::BroadcastReceiver;
using publish_runtime::PublishRuntime;
using watcher::SharedNotify;

void record_outcome(PublishRuntime& runtime, NotifyJob kind, const base::Result<void>& outcome) {
    if (!outcome) {
        const std::string chain = outcome.error().display_chain();
        runtime.update_parse_error(kind, chain);
        base::log::warn(kLogTarget, "{} job failed: {}", notify_job_name(kind), chain);
        return;
    }
    if (runtime.has_error_report()) runtime.update_parse_error(kind, std::nullopt);
    base::log::debug(kLogTarget, "{} job done", notify_job_name(kind));
}

void log_lag(std::uint64_t missed) {
    base::log::warn(kLogTarget, "file notify channel lagged, missed {} messages", missed);
}

// Takes the notices already queued: the latest one the filter accepts, none after a lag (the
// action then catches up). Leaves the close, and whatever comes later, to the loop.
SharedNotify fold_queued(BroadcastReceiver<SharedNotify>& receiver, const NoticeFilter& filter, SharedNotify notice) {
    for (auto next = receiver.try_recv(); next.has_value() || next.is_lagged(); next = receiver.try_recv()) {
        if (next.is_lagged()) {
            log_lag(next.skipped());
            notice = nullptr;
        } else if (notice && filter.accepts(*next.value())) {
            notice = std::move(next).value();
        }
    }
    return notice;
}

base::async::Task<base::Result<void>> job_loop(JobSpec spec, NoticeFilter filter,
                                               std::shared_ptr<PublishRuntime> runtime, base::async::CancelToken token,
                                               BroadcastReceiver<SharedNotify> receiver) {
    const std::string_view name = notify_job_name(spec.kind);
    for (;;) {
        auto got = co_await base::async::recv_unless_cancelled(receiver, token);
        if (!got) {
            base::log::info(kLogTarget, "job {} quit", name);
            co_return base::Result<void>{};
        }
        if (got->is_closed()) {
            base::log::debug(kLogTarget, "file notify channel closed, exiting watch loop");
            co_return base::Result<void>{};
        }
        SharedNotify notice;
        if (got->is_lagged()) {
            log_lag(got->skipped());
        } else {
            notice = std::move(*got).value();
            if (!filter.accepts(*notice)) continue;
        }
        if (spec.fold_queued) notice = fold_queued(receiver, filter, std::move(notice));
        auto outcome = co_await spec.action(std::move(notice));
        // Files a page is made from and that no generation covers (media beside the notes, card
        // manifests) have changed too: pages rendered before are not given again.
        runtime->engine()->bump_sources_generation();
        record_outcome(*runtime, spec.kind, outcome);
    }
}

}  // namespace

WatchEntry watch_entry(const fs::path& path) {
    std::error_code ec;
    return WatchEntry{fs::is_regular_file(path, ec), paths::normalize_lexically(path)};
}

bool NoticeFilter::accepts_path(const fs::path& raw) const {
    const fs::path path = paths::normalize_lexically(raw);
    for (const auto& entry : entries_) {
        if (entry.exact) {
            if (path == entry.path) return true;
            continue;
        }
        if (!paths::starts_with_components(path, entry.path)) continue;
        const std::string below = paths::below_root(path, entry.path).string();
        for (std::string_view component : ignore::path_components(below))
            for (const auto& prefix : excluded_)
                if (component.starts_with(prefix)) return false;
        return true;
    }
    return false;
}

bool NoticeFilter::accepts(const watcher::FileNotify& notice) const {
    watcher::FileNotifyIterator paths(notice);
    for (const fs::path* path = paths.next(); path; path = paths.next())
        if (!accepts_path(*path)) return false;
    return true;
}

JobHandle run_notify_serve_job(base::async::Runtime& io, JobSpec spec, const SubscriptionSource& source,
                               std::shared_ptr<PublishRuntime> runtime) {
    auto token = source.token;
    auto receiver = source.notices.subscribe();
    const std::string name(notify_job_name(spec.kind));
    base::log::info(kLogTarget, "{} job start...", name);
    std::vector<WatchEntry> entries;
    for (const auto& path : spec.watched) entries.push_back(watch_entry(path));
    NoticeFilter filter(std::move(entries), spec.excluded_component_prefixes);
    auto task = io.spawn(
        job_loop(std::move(spec), std::move(filter), std::move(runtime), std::move(token), std::move(receiver)));
    return JobHandle{name, std::move(task)};
}

}  // namespace vantle_publish::serve
