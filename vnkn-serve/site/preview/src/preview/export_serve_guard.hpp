#pragma once
// The private preview server of one export run: its stop signal and its task, stopped without a
// grace period, since the export no longer needs the server and nothing else reaches it.

#include <optional>

#include "base/async/oneshot.hpp"
#include "base/async/runtime.hpp"
#include "base/async/task.hpp"
#include "base/err/error.hpp"

namespace vnkn_serve::preview {

// The server's task ends with the server's error when it could not start.
using ServerTask = base::async::TaskHandle<base::Result<void>>;

class ExportServeGuard {
public:
    ExportServeGuard(base::async::OneShot shutdown, ServerTask task)
        : shutdown_(std::move(shutdown)), task_(std::move(task)) {}
    // Stops the server when that has not happened yet; does not wait for the task to end.
    ~ExportServeGuard() { stop(); }
    ExportServeGuard(const ExportServeGuard&) = delete;
    ExportServeGuard& operator=(const ExportServeGuard&) = delete;

    // Fires the stop signal once, then aborts the task at once.
    void stop();
    // `stop`, then waits for the task to end: the server's port is free when it returns.
    base::async::Task<void> stop_and_wait();
    // The running task; only before `stop_and_wait`.
    ServerTask& task() { return *task_; }

private:
    std::optional<base::async::OneShot> shutdown_;
    std::optional<ServerTask> task_;
};

}  // namespace vnkn_serve::preview
