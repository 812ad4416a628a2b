#pragma once
// The CPU permit that a running render body holds. Work that waits outside the script (a
// promise-returning API method) lends it back meanwhile and takes one again before the script
// resumes.

#include <mutex>
#include <optional>

#include "base/async/semaphore.hpp"

namespace vantle_publish_core::js_render {

class CpuGate {
public:
    CpuGate(base::async::Semaphore semaphore, std::optional<base::async::Permit> permit)
        : semaphore_(std::move(semaphore)), permit_(std::move(permit)) {}

    // Gives the permit back now, if one is held; `lent` then says so until `restore`.
    void lend();
    bool lent() const;
    // Ends a loan with a permit of the semaphore, or with none once the semaphore has closed.
    void restore(std::optional<base::async::Permit> permit);
    bool holds() const;
    const base::async::Semaphore& semaphore() const { return semaphore_; }

private:
    base::async::Semaphore semaphore_;
    mutable std::mutex mutex_;
    std::optional<base::async::Permit> permit_;
    bool lent_ = false;
};

// The gate of the render body running on the calling thread, if any.
CpuGate* current_cpu_gate();

}  // namespace vantle_publish_core::js_render
