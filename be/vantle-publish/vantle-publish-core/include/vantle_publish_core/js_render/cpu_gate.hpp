#pragma once
// The CPU permit that a running render body holds. Work that waits outside the script (a
// promise-returning API method) lends it back meanwhile and takes one again before the script
// resumes.

#include <mutex>
#include <optional>

#include "base/async/semaphore.hpp"
#include "base/err/error.hpp"

namespace vantle_publish_core::js_render {

class CpuGate {
public:
    CpuGate(base::async::Semaphore semaphore, std::optional<base::async::Permit> permit)
        : semaphore_(std::move(semaphore)), permit_(std::move(permit)) {}

    // Gives the permit back now, if one is held.
    void lend();
    // Blocks until a permit is held again; "semaphore closed" when none can be had.
    base::Result<void> take_back();
    bool holds() const;

private:
    base::async::Semaphore semaphore_;
    mutable std::mutex mutex_;
    std::optional<base::async::Permit> permit_;
};

// The gate of the render body running on the calling thread, if any.
CpuGate* current_cpu_gate();

}  // namespace vantle_publish_core::js_render
