/*
 * Waits for background jobs to end when the site closes, within one shared time limit. Jobs that
 * end in time have their failures logged; the others are set aside, aborted together and then
 * joined.
 */
#include "vantle_publish/serve/job_waiter.hpp"

#include "base/async/await.hpp"
#include "base/async/timer.hpp"
#include "base/log/log.hpp"
#include "vantle_publish/serve/log_target.hpp"

namespace vantle_publish::serve {
namespace {

void report_end(const JobHandle& job, const base::Result<base::Result<void>>& ended) {
    // An aborted job was ended on purpose, so its result is not reported as a failure.
    if (job.task.state()->abort_requested()) return;
    // The outer result tells whether the task could be joined, the inner one how the job itself
    // ended.
    const base::Error* failure = !ended ? &ended.error() : !*ended ? &ended->error() : nullptr;
    if (failure) base::log::warn(kLogTarget, "failed to close job: {}, reason: {}", job.name, failure->display_chain());
}

}  // namespace

base::async::Task<void> JobWaiter::job_wait() {
    std::vector<JobHandle> jobs = std::move(jobs_);
    jobs_.clear();
    // Every job's wait starts now, so they share one deadline: waiting for them in turn against
    // it is waiting for them side by side.
    const auto deadline = std::chrono::steady_clock::now() + kCloseWait;
    std::vector<JobHandle*> late;
    for (auto& job : jobs) {
        // Clamped at zero, because earlier jobs may have used up the whole wait.
        const auto left =
            std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
        auto joined = base::async::join(job.task);
        auto ended = co_await base::async::timeout(left, std::move(joined));
        if (!ended) {
            late.push_back(&job);
            continue;
        }
        report_end(job, *ended);
    }
    for (JobHandle* job : late) {
        job->task.abort();
        base::log::debug(kLogTarget, "aborted job after close wait: {}", job->name);
    }
    // Aborting is only a request, so each late job is still joined before its handle is destroyed.
    // All aborts go out first, letting the jobs wind down side by side.
    for (JobHandle* job : late) co_await base::async::join(job->task);
}

}  // namespace vantle_publish::serve
