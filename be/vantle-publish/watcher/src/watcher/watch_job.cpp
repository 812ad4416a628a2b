#include "vantle_publish/watcher/watch_job.hpp"

#include "base/async/await.hpp"
#include "base/log/log.hpp"
#include "vantle_publish/paths/lexical.hpp"
#include "watcher/coalesce.hpp"
#include "watcher/event_handler.hpp"
#include "watcher/filter_sub_path.hpp"
#include "watcher/fs_events/fs_watcher.hpp"
#include "watcher/log_target.hpp"

namespace vantle_publish::watcher {
namespace {

namespace sfs = std::filesystem;
using base::async::Task;

// Aborts the coalescer when the job ends in any way, aborted included.
struct AbortOnExit {
    base::async::AbortHandle task;
    ~AbortOnExit() { task.abort(); }
};

// Fires the signal when the job ends in any way, so nobody waits for watches that never come.
struct FireOnExit {
    base::async::OneShot signal;
    ~FireOnExit() { signal.fire(); }
};

Task<base::Result<void>> start_multi_dir_watch_serve(base::async::Runtime& runtime, std::vector<sfs::path> folders,
                                                     base::async::CancelToken token,
                                                     base::async::BroadcastSender<SharedNotify> notices,
                                                     base::async::OneShot watching) {
    const FireOnExit ended{watching};
    auto [queue, queued] = base::async::channel<SharedNotify>();
    // Normalised first: the handler judges each path relative to the watched folder holding it.
    filter_sub_path(folders);
    auto watcher =
        fs_events::FsWatcher::create(WatchEventHandler(std::move(queue), WatchedFolders(folders)), needs_no_watch);
    if (!watcher)
        co_return std::unexpected(std::move(watcher.error()).context("failed to create directory watch serve"));

    for (const auto& folder : folders) {
        base::log::info(kLogTarget, "file watcher serve at dir: {}", paths::path_text(folder));
        auto place = [&platform = **watcher, &folder] { return platform.watch(folder); };
        auto outcome = co_await runtime.spawn_blocking(std::move(place));
        base::Result<void> placed = outcome ? std::move(*outcome) : std::unexpected(std::move(outcome.error()));
        if (!placed)
            co_return std::unexpected(
                std::move(placed.error()).context("run watch " + paths::path_text(folder) + " failed"));
    }

    base::log::debug(kLogTarget, "file watcher serve watching {} dirs", folders.size());
    watching.fire();
    // Started once every folder is watched: when one fails, what the others reported meanwhile
    // goes with the queue, unsent.
    auto coalescer = runtime.spawn(coalesce_and_forward(std::move(queued), std::move(notices)));
    const AbortOnExit stop_coalescer{coalescer.abort_handle()};
    co_await base::async::wait(token);
    coalescer.abort();
    co_await base::async::join(coalescer);
    base::log::info(kLogTarget, "job file watcher quit");
    watcher->reset();
    co_return base::Result<void>{};
}

}  // namespace

WatchJob run_multi_dir_watch_job(base::async::Runtime& runtime, std::vector<sfs::path> folders,
                                 base::async::CancelToken token) {
    auto [notices, receiver] = base::async::broadcast<SharedNotify>(kNoticeCapacity);
    const base::async::OneShot watching;
    auto task =
        runtime.spawn(start_multi_dir_watch_serve(runtime, std::move(folders), std::move(token), notices, watching));
    return WatchJob{std::move(notices), std::move(receiver), serve::JobHandle{"multi_dir_watcher", std::move(task)},
                    watching};
}

}  // namespace vantle_publish::watcher
