/*
 * Runs one reload job as a loop on the runtime: wait for a notice, filter it, optionally drain the
 * queue, run the action, then record its outcome. A null notice passed to the action stands for
 * changes lost to a lag. Around each action the loop also decides whether to raise the engine's
 * sources generation, which it leaves alone only for certain saved notes. A failed action is
 * recorded and the loop goes on; only cancellation or a closed channel ends it.
 */
#include "starter/notify_job.hpp"

#include <sys/stat.h>

#include <system_error>

#include "base/async/await.hpp"
#include "base/log/log.hpp"
#include "vantle_publish/path_components.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "vantle_publish/serve/log_target.hpp"
#include "vantle_publish/storage/fs_sync/parse.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/index.hpp"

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
    // Clears only this job's kind, and only when some report exists, so the usual success does not
    // touch the report.
    if (runtime.has_error_report()) runtime.update_parse_error(kind, std::nullopt);
    base::log::debug(kLogTarget, "{} job done", notify_job_name(kind));
}

// A created, updated or modified note that is a regular file (not a folder or a link) now.
bool saved_note(const watcher::FileNotify& notice) {
    using Kind = watcher::FileNotify::Kind;
    if (notice.kind() != Kind::Create && notice.kind() != Kind::Update && notice.kind() != Kind::Modify) return false;
    if (!storage::fs_sync::parse::is_markdown(notice.path())) return false;
    // `lstat` does not follow links, so a link to a note is not a saved note. A file already gone
    // again fails the call and counts as not saved, which makes the caller raise the sources
    // generation.
    struct stat st{};
    return ::lstat(notice.path().c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when the action's notice left the render sources as they were.
bool sources_stay(NoteSaves saves, bool note_saved, bool index_moved) {
    // For `AppliedToIndex`, a saved note with the index generation at 7 before the action and 8
    // after gives true; still at 7 gives false, and the sources generation is raised instead.
    if (!note_saved) return false;
    switch (saves) {
        case NoteSaves::AreSources: return false;
        case NoteSaves::AppliedToIndex: return index_moved;
        case NoteSaves::RewrittenOnly: return true;
    }
    return false;
}

void log_lag(std::uint64_t missed) {
    base::log::warn(kLogTarget, "file notify channel lagged, missed {} messages", missed);
}

// Takes the notices already queued: the latest one the filter accepts, none after a lag (the
// action then catches up). Leaves the close, and whatever comes later, to the loop.
SharedNotify fold_queued(BroadcastReceiver<SharedNotify>& receiver, const NoticeFilter& filter, SharedNotify notice) {
    // An empty queue or a closed channel ends the loop; a lag does not, since notices may still
    // follow it.
    for (auto next = receiver.try_recv(); next.has_value() || next.is_lagged(); next = receiver.try_recv()) {
        if (next.is_lagged()) {
            log_lag(next.skipped());
            // Null stays null for the rest of the drain, because the branch below needs a notice:
            // a later accepted one must not narrow the catch-up to a single change.
            notice = nullptr;
        } else if (notice && filter.accepts(*next.value())) {
            notice = std::move(next).value();
        }
    }
    return notice;
}

base::async::Task<base::Result<void>> job_loop(JobSpec spec, NoticeFilter filter, NoticeFilter indexed,
                                               std::shared_ptr<PublishRuntime> runtime, base::async::CancelToken token,
                                               BroadcastReceiver<SharedNotify> receiver) {
    const std::string_view name = notify_job_name(spec.kind);
    for (;;) {
        // The only place where the token is looked at, so a running action is finished before the
        // job quits.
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
        // A lag skips the filter and leaves the notice null: what was missed may have concerned
        // this job.
        if (got->is_lagged()) {
            log_lag(got->skipped());
        } else {
            notice = std::move(*got).value();
            if (!filter.accepts(*notice)) continue;
        }
        if (spec.fold_queued) notice = fold_queued(receiver, filter, std::move(notice));
        const auto& engine = runtime->engine();
        // Worked out before the action, which takes the notice away. The `indexed` filter is asked
        // only for `RewrittenOnly`, where a note the index's job ignores would otherwise change
        // without any generation moving.
        const bool note_saved =
            notice && saved_note(*notice) && (spec.note_saves != NoteSaves::RewrittenOnly || indexed.accepts(*notice));
        const std::uint64_t index_before = engine->index()->generation();
        auto outcome = co_await spec.action(std::move(notice));
        // Raised after the action, and also when it failed, since it may have changed part of what
        // it reloads.
        if (!sources_stay(spec.note_saves, note_saved, engine->index()->generation() != index_before))
            engine->bump_sources_generation();
        record_outcome(*runtime, spec.kind, outcome);
    }
}

}  // namespace

WatchEntry watch_entry(const fs::path& path) {
    // A path that does not exist yet is not exact, so it still matches itself and whatever is
    // later created below it.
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
        // Whole components are compared, so the entry `/s/notes` does not match `/s/notes2/a.md`.
        // With the excluded prefix `.`, `/s/notes/.tmp/a.md` leaves `.tmp/a.md` below the entry
        // and is refused at `.tmp`. The first folder entry that matches decides: a refusal here is
        // final, even if a later entry would take the path.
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
    // One path outside the filter refuses the whole notice; a notice that yields no path is
    // accepted.
    for (const fs::path* path = paths.next(); path; path = paths.next())
        if (!accepts_path(*path)) return false;
    return true;
}

JobHandle run_notify_serve_job(base::async::Runtime& io, JobSpec spec, const SubscriptionSource& source,
                               std::shared_ptr<PublishRuntime> runtime) {
    auto token = source.token;
    // Subscribed before the task is spawned, so notices sent before the loop first runs wait in
    // the receiver.
    auto receiver = source.notices.subscribe();
    const std::string name(notify_job_name(spec.kind));
    base::log::info(kLogTarget, "{} job start...", name);
    std::vector<WatchEntry> entries;
    for (const auto& path : spec.watched) entries.push_back(watch_entry(path));
    // Both filters judge the same entries and differ only in their exclusions. This one copies the
    // entries, so it has to be built before the next line moves them away.
    NoticeFilter indexed(entries, spec.index_exclusions);
    NoticeFilter filter(std::move(entries), spec.excluded_component_prefixes);
    auto task = io.spawn(job_loop(std::move(spec), std::move(filter), std::move(indexed), std::move(runtime),
                                  std::move(token), std::move(receiver)));
    return JobHandle{name, std::move(task)};
}

}  // namespace vantle_publish::serve
