#pragma once
// The reload jobs of a running site: one task per job that waits for file notices, keeps those
// of the paths it watches, runs its action for each and records the action's failure in the
// runtime's parse-error report until a later success clears it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/async/broadcast.hpp"
#include "base/async/cancel_token.hpp"
#include "base/async/runtime.hpp"
#include "base/err/error.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/serve/job_handle.hpp"
#include "vantle_publish/serve/parse_error.hpp"
#include "vantle_publish/watcher/file_notify.hpp"

namespace vantle_publish::serve {

// Where jobs come from: the workspace's cancellation token and the file-notice broadcast, to
// which every job subscribes a receiver of its own.
struct SubscriptionSource {
    base::async::CancelToken token;
    const base::async::BroadcastSender<watcher::SharedNotify>& notices;
};

// One watched path: exact for a file that exists when the job starts, else the path and
// everything below it (by whole components).
struct WatchEntry {
    bool exact = false;
    std::filesystem::path path;  // lexically normalised
};

// The entry of `path`; looks at the file system once.
WatchEntry watch_entry(const std::filesystem::path& path);

// Which notices a job takes: every path of the notice matches an entry, and no component below
// the matched folder entry begins with an excluded prefix. No file-system access.
class NoticeFilter {
public:
    NoticeFilter(std::vector<WatchEntry> entries, std::vector<std::string> excluded_component_prefixes)
        : entries_(std::move(entries)), excluded_(std::move(excluded_component_prefixes)) {}

    bool accepts(const watcher::FileNotify& notice) const;

private:
    bool accepts_path(const std::filesystem::path& path) const;

    std::vector<WatchEntry> entries_;
    std::vector<std::string> excluded_;
};

// A job's action for an accepted notice, or for none after the job's receiver lagged: then the
// changes it lost are unknown, and the action catches up once on everything it watches.
using JobAction = std::function<base::async::Task<base::Result<void>>(watcher::SharedNotify)>;

// What a saved note changes of what pages are made from, by job. After any other notice (or
// none, after a lag) the action counts as a change of the render sources, which no generation of
// their own covers (media beside the notes, card manifests, templates), so pages rendered before
// are not given again. A saved note is a notice of a created, updated or modified regular file
// named "*.md".
enum class NoteSaves : std::uint8_t {
    // Render sources like any other file.
    AreSources,
    // Applied to the index by the action: when the index generation moved during it, that covers
    // the note and the render sources stay.
    AppliedToIndex,
    // Only rewritten by the action, each write a notice of its own that the index applies: the
    // render sources stay for a note that the index's job takes (`index_exclusions`).
    RewrittenOnly,
};

struct JobSpec {
    NotifyJob kind;
    std::vector<std::filesystem::path> watched;
    // Judged on the components below the watched folder (so the folders above it never count).
    std::vector<std::string> excluded_component_prefixes;
    // Before acting, take in the notices already queued (the action acts once for all of them).
    bool fold_queued = false;
    JobAction action;
    NoteSaves note_saves = NoteSaves::AreSources;
    // With `RewrittenOnly`, the exclusions of the job that applies notes to the index, over the
    // same watched paths: a saved note that job does not take moves the render sources.
    std::vector<std::string> index_exclusions{};
};

// Subscribes the job (it sees the notices sent from now on), logs INFO "{} job start..." and
// starts its loop on `io` without running the action first. The loop ends with INFO "job {}
// quit" once the token is cancelled and with DEBUG "file notify channel closed, exiting watch
// loop" once every sender is gone; a lag logs WARN "file notify channel lagged, missed {}
// messages" and runs the action once without a notice. Each action ends with WARN "{} job
// failed: {}" (its error chain, also recorded) or DEBUG "{} job done". Actions of one job never
// overlap; the token is looked at only between them.
JobHandle run_notify_serve_job(base::async::Runtime& io, JobSpec spec, const SubscriptionSource& source,
                               std::shared_ptr<publish_runtime::PublishRuntime> runtime);

}  // namespace vantle_publish::serve
