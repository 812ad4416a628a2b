/*
 * Keeps the running jobs in one process-wide map under one mutex, so that a job can be cancelled
 * from outside its runner. A job enters through try_begin, gets its guard and abort handle
 * afterwards, and leaves by ending, cancelling or its guard. Whoever removes the entry under the
 * lock alone decides what happens to the job, so it is not both ended and cancelled.
 */
#include "vnkn_serve/task_cancel.hpp"

#include <map>
#include <mutex>
#include <vector>

namespace vnkn_serve::task_cancel {

namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, Job, std::less<>> jobs;
};

Registry& REGISTRY() {
    static auto* registry = new Registry();
    return *registry;
}

std::string key(std::string_view kind, std::string_view id) {
    std::string k(kind);
    // The NUL keeps the two parts apart: without it, "ab" with "c" and "a" with "bc" would share a
    // key.
    k.push_back('\0');
    k.append(id);
    return k;
}

}  // namespace

std::optional<CancelFlag> try_begin(std::string_view kind, std::string_view id) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    auto& r = REGISTRY();
    std::lock_guard guard(r.lock);
    auto [it, inserted] = r.jobs.try_emplace(key(kind, id), Job{flag, std::nullopt});
    if (!inserted) return std::nullopt;
    return flag;
}

void set_abort(std::string_view kind, std::string_view id, base::async::AbortHandle abort) {
    auto& r = REGISTRY();
    std::lock_guard guard(r.lock);
    auto it = r.jobs.find(key(kind, id));
    if (it != r.jobs.end()) it->second.abort = std::move(abort);
}

void end(std::string_view kind, std::string_view id) {
    auto& r = REGISTRY();
    std::lock_guard guard(r.lock);
    r.jobs.erase(key(kind, id));
}

void kill_job(Job job) {
    job.cancelled->exchange(true, std::memory_order_seq_cst);
    if (job.abort) job.abort->abort();
}

bool request_cancel(std::string_view kind, std::string_view id) {
    auto& r = REGISTRY();
    std::lock_guard guard(r.lock);
    auto it = r.jobs.find(key(kind, id));
    if (it == r.jobs.end()) return false;
    Job job = std::move(it->second);
    r.jobs.erase(it);
    // Runs with the registry locked, and the mutex is not recursive: nothing that abort() runs on
    // this thread may call back into the registry.
    kill_job(std::move(job));
    return true;
}

std::size_t request_cancel_kind(std::string_view kind) {
    std::string prefix(kind);
    prefix.push_back('\0');
    auto& r = REGISTRY();
    std::lock_guard guard(r.lock);
    std::vector<std::string> keys;
    // Keys are sorted, so one kind's jobs lie side by side from lower_bound on; the NUL in the
    // prefix stops "export" from matching "export2". They are collected first because erasing
    // invalidates the iterator.
    for (auto it = r.jobs.lower_bound(prefix); it != r.jobs.end() && it->first.starts_with(prefix); ++it)
        keys.push_back(it->first);
    std::size_t count = 0;
    for (const auto& k : keys) {
        auto it = r.jobs.find(k);
        if (it == r.jobs.end()) continue;
        Job job = std::move(it->second);
        r.jobs.erase(it);
        kill_job(std::move(job));
        ++count;
    }
    return count;
}

namespace {

// The job of that key while it is the one whose flag is `job`.
std::optional<Job> take_own(std::string_view kind, std::string_view id, const CancelFlag& job) {
    auto& r = REGISTRY();
    std::lock_guard guard(r.lock);
    auto it = r.jobs.find(key(kind, id));
    // Comparing flag pointers tells a later job under the same key from the guarded one.
    if (it == r.jobs.end() || it->second.cancelled != job) return std::nullopt;
    std::optional<Job> own(std::in_place, std::move(it->second));
    r.jobs.erase(it);
    return own;
}

}  // namespace

JobGuard::JobGuard(std::string kind, std::string id) : kind_(std::move(kind)), id_(std::move(id)) {
    auto& r = REGISTRY();
    std::lock_guard guard(r.lock);
    // If the job was already cancelled, `job_` stays null, matches no registered flag, and the
    // guard does nothing.
    if (auto it = r.jobs.find(key(kind_, id_)); it != r.jobs.end()) job_ = it->second.cancelled;
}

JobGuard::~JobGuard() {
    if (armed_)
        if (auto own = take_own(kind_, id_, job_)) kill_job(std::move(*own));
    armed_ = false;
}

void JobGuard::disarm() {
    if (armed_) take_own(kind_, id_, job_);
    armed_ = false;
}

}  // namespace vnkn_serve::task_cancel
