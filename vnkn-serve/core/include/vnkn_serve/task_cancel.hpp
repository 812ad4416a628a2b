#pragma once
// The registry of long operations (clone, export, publish push): one running job per kind and id,
// a shared flag the job polls, and the handle that aborts its task.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/async/task.hpp"

namespace vnkn_serve::task_cancel {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct Job {
    CancelFlag cancelled;
    std::optional<base::async::AbortHandle> abort;
};

// A new job's flag; nothing when that kind and id already run.
std::optional<CancelFlag> try_begin(std::string_view kind, std::string_view id);
// Stores the abort handle of the job's task; released unused when no such job is registered.
void set_abort(std::string_view kind, std::string_view id, base::async::AbortHandle abort);
// Removes the job without cancelling it.
void end(std::string_view kind, std::string_view id);
// Removes and cancels the job; true when one was registered.
bool request_cancel(std::string_view kind, std::string_view id);
// Removes and cancels every job of the kind; the number cancelled.
std::size_t request_cancel_kind(std::string_view kind);
// Sets the flag, then aborts the task when a handle is stored.
void kill_job(Job job);

// Held by a job's runner, made right after `try_begin`: dropped while armed it cancels the job;
// `disarm` ends it normally. Either acts only on the job registered when the guard was made: once
// that job was cancelled, a later job of the same kind and id is left alone.
class JobGuard {
public:
    JobGuard(std::string kind, std::string id);
    ~JobGuard();
    JobGuard(const JobGuard&) = delete;
    JobGuard& operator=(const JobGuard&) = delete;

    void disarm();

private:
    std::string kind_;
    std::string id_;
    CancelFlag job_;  // the guarded job's flag: its identity in the registry
    bool armed_ = true;
};

}  // namespace vnkn_serve::task_cancel
