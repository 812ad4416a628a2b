#pragma once
// An open workspace on the publishing side: the prepared site over the workspace folder, the
// jobs that keep it current while files change, and the change events for the editor (file
// changes, new index generations). Made only by a successful `open_with_events`; stopped only by
// `close`, after which the caller drops it. Log target `vantle_publish::workspace_host`.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/async/broadcast.hpp"
#include "base/async/cancel_token.hpp"
#include "base/async/runtime.hpp"
#include "base/async/semaphore.hpp"
#include "base/err/error.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/serve/job_waiter.hpp"
#include "vantle_publish/serve/prepare.hpp"
#include "vantle_publish/serve/serve_args.hpp"
#include "vantle_publish/watcher/file_notify.hpp"
#include "vantle_publish/workspace_host/workspace_event.hpp"

namespace vantle_publish::workspace_host {

class WorkspaceHost {
public:
    using Events = base::async::BroadcastSender<WorkspaceEvent>;
    using Runtime = std::shared_ptr<publish_runtime::PublishRuntime>;

    // Fills a missing language from the project file, prepares the runtime in `mode`, starts the
    // watcher and the reload jobs (the theme jobs too in full mode) and the two bridges that send
    // on `events`: the event of every file notice, one "reset" after lost notices (WARN
    // "workspace event bridge lagged {} messages"), and "index" for new index generations (one for
    // several that came together). INFO "WorkspaceHost open". The preparation's or start's error;
    // then nothing keeps running. `io` outlives the host.
    static base::async::Task<base::Result<std::shared_ptr<WorkspaceHost>>> open_with_events(base::async::Runtime& io,
                                                                                            serve::ServeArgs settings,
                                                                                            Events events,
                                                                                            serve::PrepareMode mode);

    // A host dropped without `close` still stops what it started: the jobs are cancelled (not
    // waited for) and the bridges aborted.
    ~WorkspaceHost();
    WorkspaceHost(const WorkspaceHost&) = delete;
    WorkspaceHost& operator=(const WorkspaceHost&) = delete;

    // The posts of the index, directory-index posts included.
    std::uint64_t post_count() const;
    std::uint64_t index_generation() const;
    bool is_preview_ready() const { return preview_ready_.load(); }
    // The absolute work folder.
    std::filesystem::path work_dir() const { return serve_args_->must_work_dir(); }
    const Runtime& runtime() const { return runtime_; }
    // The settings the host runs with, language filled in.
    const serve::ServeArgs& serve_args() const { return *serve_args_; }
    // The names of the running jobs, in start order.
    base::async::Task<std::vector<std::string>> job_names() const;

    // Cancels the jobs, stops both bridges, lets the notice sender go and waits for the jobs
    // (each at most two seconds after the cancellation, then aborted). INFO "WorkspaceHost closed".
    base::async::Task<void> close();

    // The theme jobs attached once in the host's life, when the theme can be reloaded (else
    // nothing, to be tried again later); callers at once wait for each other. Errors: "file notify
    // sender missing for theme Reload" after `close`; "attach theme Reload watchers" over the
    // starter's.
    base::async::Task<base::Result<void>> ensure_theme_watching();

    // Everything loaded again, the preview marked ready, the theme jobs attached. Error "cold
    // reload preview" over the reload's (the flag and jobs then untouched), or the theme jobs'.
    base::async::Task<base::Result<void>> cold_reload_preview();

    // When not yet ready: the theme configuration and templates loaded and the preview marked
    // ready (error "ensure preview templates" over the load's); in every case the theme jobs
    // attached. Abandoned while it waits, it leaves loaded what it loaded and the flag as it was.
    base::async::Task<base::Result<void>> ensure_preview_ready();

private:
    struct Parts {
        Runtime runtime;
        std::shared_ptr<const serve::ServeArgs> serve_args;
        base::async::CancelToken cancel;
        Events events;
        serve::JobWaiter jobs;
        base::async::BroadcastSender<watcher::SharedNotify> notice_tx;
        base::async::TaskHandle<void> event_bridge;
        base::async::TaskHandle<void> generation_bridge;
        bool full;
    };
    WorkspaceHost(base::async::Runtime& io, Parts parts);

    base::async::Runtime& io_;
    const Runtime runtime_;
    const std::shared_ptr<const serve::ServeArgs> serve_args_;
    const base::async::CancelToken cancel_;
    const Events events_;
    // One-permit semaphores, each guarding the field below it; held one at a time, except
    // notice_tx and then jobs while theme jobs are attached.
    base::async::Semaphore jobs_lock_{1};
    serve::JobWaiter jobs_;
    base::async::Semaphore notice_tx_lock_{1};
    std::optional<base::async::BroadcastSender<watcher::SharedNotify>> notice_tx_;
    base::async::Semaphore event_bridge_lock_{1};
    std::optional<base::async::TaskHandle<void>> event_bridge_;
    base::async::Semaphore generation_bridge_lock_{1};
    std::optional<base::async::TaskHandle<void>> generation_bridge_;
    std::atomic<bool> preview_ready_;
    std::atomic<bool> theme_watching_;
};

}  // namespace vantle_publish::workspace_host
