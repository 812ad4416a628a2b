/*
 * Starts the background jobs that keep an open workspace up to date and returns them with the
 * channel of change notices. One directory watcher feeds that channel, and the theme,
 * configuration and content jobs are handed the same notices. The directory watcher comes first
 * and must be watching before the others are started. Starting is all or nothing: on a failure the
 * jobs already running are cancelled and awaited before the error is returned.
 */
#include "serve/backend.hpp"

#include "base/async/await.hpp"
#include "base/log/log.hpp"
#include "starter/starters.hpp"
#include "vantle_publish/serve/job_waiter.hpp"
#include "vantle_publish/serve/log_target.hpp"
#include "vantle_publish/watcher/watch_job.hpp"

namespace vantle_publish::serve {

// The same alias as the settings header gives this namespace, so files compiled together agree.
namespace fs = std::filesystem;

namespace {

// Stops what a failed start had started, then gives its error.
base::async::Task<base::Error> give_up(base::async::CancelToken token, std::vector<JobHandle> started,
                                       base::Error error) {
    // The cancel has to come first: the wait lasts until the jobs end, and without it they would
    // have no signal to do so.
    token.cancel();
    JobWaiter waiter(std::move(started));
    co_await waiter.job_wait();
    co_return error;
}

}  // namespace

base::async::Task<base::Result<std::vector<JobHandle>>> attach_theme_hot_reload_jobs(
    base::async::Runtime& io, std::shared_ptr<publish_runtime::PublishRuntime> runtime, const ServeArgs& args,
    base::async::CancelToken token, const base::async::BroadcastSender<watcher::SharedNotify>& notice_tx) {
    std::vector<JobHandle> jobs;
    jobs.reserve(2);
    // A child token, so that a failure in here cancels the theme jobs and not the caller's own
    // token.
    const SubscriptionSource source{token.child(), notice_tx};
    auto templates = start_template_watcher(io, args, runtime, source);
    if (!templates) co_return std::unexpected(std::move(templates.error()));
    jobs.push_back(std::move(*templates));
    auto theme = start_theme_config_watcher(io, args, runtime, source);
    if (!theme) {
        auto error = co_await give_up(source.token, std::move(jobs), std::move(theme.error()));
        co_return std::unexpected(std::move(error));
    }
    jobs.push_back(std::move(*theme));
    base::log::event(base::log::Level::Info, kLogTarget, "theme Reload watchers attached (align vnkp serve)",
                     {{"jobs", jobs.size()}});
    co_return jobs;
}

base::async::Task<base::Result<Backend>> start_workspace_backend(
    base::async::Runtime& io, std::shared_ptr<publish_runtime::PublishRuntime> runtime, const ServeArgs& args,
    base::async::CancelToken token, bool watch_theme) {
    std::vector<JobHandle> jobs;
    jobs.reserve(10);
    std::vector<fs::path> folders{args.must_work_dir()};
    if (watch_theme)
        if (auto theme = args.get_theme_dir()) folders.push_back(std::move(*theme));
    auto watch = watcher::run_multi_dir_watch_job(io, std::move(folders), token);
    // The workspace counts as open once its changes are noticed: a save right after the open
    // answer must reach the index.
    co_await base::async::wait(watch.watching);
    jobs.push_back(std::move(watch.job));
    const SubscriptionSource source{token, watch.notices};

    if (watch_theme) {
        auto theme_jobs = co_await attach_theme_hot_reload_jobs(io, runtime, args, token, watch.notices);
        if (!theme_jobs) {
            // attach_theme_hot_reload_jobs has already stopped its own jobs, so this ends the
            // directory watcher. It cancels the `token` passed in, which the caller therefore
            // cannot use for another start.
            auto error = co_await give_up(token, std::move(jobs), std::move(theme_jobs.error()));
            co_return std::unexpected(std::move(error));
        }
        for (auto& job : *theme_jobs) jobs.push_back(std::move(job));
    }
    // With auto_fix three starters run, otherwise two; together with the directory watcher and the
    // two theme jobs that makes six jobs at most.
    std::vector starters{start_vantle_config_watcher, start_content_watcher};
    if (args.auto_fix) starters.push_back(start_content_fix_watcher);
    for (auto start : starters) {
        auto job = start(io, args, runtime, source);
        if (!job) {
            auto error = co_await give_up(token, std::move(jobs), std::move(job.error()));
            co_return std::unexpected(std::move(error));
        }
        jobs.push_back(std::move(*job));
    }
    // The notices are moved out only now, because the steps above still needed them.
    co_return Backend{std::move(watch.receiver), std::move(watch.notices), std::move(jobs)};
}

}  // namespace vantle_publish::serve
