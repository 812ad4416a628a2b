/*
 * Stopping is repeatable: the signal is dropped once fired and the task once joined, so the
 * destructor's `stop` then does nothing.
 */
#include "preview/export_serve_guard.hpp"

#include "base/async/await.hpp"

namespace vnkn_serve::preview {

void ExportServeGuard::stop() {
    if (shutdown_) {
        shutdown_->fire();
        shutdown_.reset();
    }
    if (task_) task_->abort();
}

base::async::Task<void> ExportServeGuard::stop_and_wait() {
    stop();
    if (!task_) co_return;
    co_await base::async::join(*task_);
    task_.reset();
}

}  // namespace vnkn_serve::preview
