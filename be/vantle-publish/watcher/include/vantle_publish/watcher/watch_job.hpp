#pragma once
// The watch job of a runtime: one platform watcher over all its watched folders, feeding the
// file-notice broadcast that the reload jobs and the workspace events read.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "base/async/broadcast.hpp"
#include "base/async/cancel_token.hpp"
#include "base/async/oneshot.hpp"
#include "base/async/runtime.hpp"
#include "vantle_publish/serve/job_handle.hpp"
#include "vantle_publish/watcher/file_notify.hpp"

namespace vantle_publish::watcher {

// Room of the broadcast: a subscriber further behind loses the oldest notices and is told how
// many.
inline constexpr std::size_t kNoticeCapacity = 100;

struct WatchJob {
    // Subscribers take their receivers from it; a new one sees the notices sent after it.
    base::async::BroadcastSender<SharedNotify> notices;
    base::async::BroadcastReceiver<SharedNotify> receiver;
    serve::JobHandle job;  // named "multi_dir_watcher"
    // Fired once every folder is watched, or once the job has ended without that: a change made
    // after it fired is noticed.
    base::async::OneShot watching;
};

// Starts the job on `runtime` and returns at once. The job watches the folders (each tree once,
// see filter_sub_path; changes `notify_ignore` drops are dropped) and broadcasts their notices in
// batches until `token` is cancelled, then logs "job file watcher quit" and ends; a batch being
// collected then is dropped unsent. It fails with "failed to create directory watch serve" or
// with "run watch {} failed" (the first folder that cannot be watched) over the cause, before any
// notice is sent. The broadcast closes when `notices` and the job are both gone.
WatchJob run_multi_dir_watch_job(base::async::Runtime& runtime, std::vector<std::filesystem::path> folders,
                                 base::async::CancelToken token);

}  // namespace vantle_publish::watcher
