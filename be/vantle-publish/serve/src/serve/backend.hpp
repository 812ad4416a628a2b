#pragma once
// What keeps a prepared site current while its files change: one file watcher over the work
// folder (and the theme folder when asked) and the reload jobs reading its notices.

#include <memory>
#include <vector>

#include "base/async/broadcast.hpp"
#include "base/async/cancel_token.hpp"
#include "base/async/runtime.hpp"
#include "base/err/error.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/serve/job_handle.hpp"
#include "vantle_publish/serve/serve_args.hpp"
#include "vantle_publish/watcher/file_notify.hpp"

namespace vantle_publish::serve {

struct Backend {
    // The watcher's own first receiver: sees every notice sent since the watcher started.
    base::async::BroadcastReceiver<watcher::SharedNotify> notices;
    // Kept so that later jobs can subscribe.
    base::async::BroadcastSender<watcher::SharedNotify> notice_tx;
    // "multi_dir_watcher", the theme jobs when watched, "ConfigParse", "PostParse", and
    // "PostFixParse" when the settings switch `auto_fix` on.
    std::vector<JobHandle> jobs;
};

// Starts the watcher and the jobs, each on a clone of `token`, without running any action. A
// theme folder that cannot be determined is left out of the watcher. The first starter's error
// ends the start: the token is then cancelled and what was started is waited for before the
// error is returned.
base::async::Task<base::Result<Backend>> start_workspace_backend(
    base::async::Runtime& io, std::shared_ptr<publish_runtime::PublishRuntime> runtime, const ServeArgs& args,
    base::async::CancelToken token, bool watch_theme);

// The two theme jobs, "TemplateParse" and "ThemeParse", on the notices of `notice_tx`, under a
// child of `token`; INFO "theme Reload watchers attached (align vnkp serve)" with jobs=2. When
// the second cannot start, the first is stopped and waited for, and the starter's error is
// returned.
base::async::Task<base::Result<std::vector<JobHandle>>> attach_theme_hot_reload_jobs(
    base::async::Runtime& io, std::shared_ptr<publish_runtime::PublishRuntime> runtime, const ServeArgs& args,
    base::async::CancelToken token, const base::async::BroadcastSender<watcher::SharedNotify>& notice_tx);

}  // namespace vantle_publish::serve
