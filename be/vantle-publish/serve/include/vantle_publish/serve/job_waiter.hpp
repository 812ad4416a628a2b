#pragma once
// The started jobs of a workspace, waited for together when it closes: each gets two seconds to
// end after its cancellation, then is aborted.

#include <chrono>
#include <vector>

#include "base/async/runtime.hpp"
#include "vantle_publish/serve/job_handle.hpp"

namespace vantle_publish::serve {

class JobWaiter {
public:
    static constexpr std::chrono::seconds kCloseWait{2};

    JobWaiter() = default;
    explicit JobWaiter(std::vector<JobHandle> jobs) : jobs_(std::move(jobs)) {}

    void push(JobHandle job) { jobs_.push_back(std::move(job)); }
    const std::vector<JobHandle>& jobs() const { return jobs_; }

    // Takes every job out (a second call finds none) and waits until all have ended, all at once
    // on the calling task: one that ended by failing, unless it had been aborted, logs WARN
    // "failed to close job: {}, reason: {}"; one still running after two seconds is aborted
    // (DEBUG "aborted job after close wait: {}") and waited for until it has stopped. Call it after
    // cancelling the jobs' token.
    base::async::Task<void> job_wait();

private:
    std::vector<JobHandle> jobs_;
};

}  // namespace vantle_publish::serve
