#pragma once
// The blocking bridge: synchronous code runs an asynchronous task to completion on the
// process-wide runtime of 8 threads named "publish-sync-io", never on the caller's own runtime.

#include <optional>
#include <thread>
#include <utility>

#include "base/async/run_here.hpp"
#include "base/async/runtime.hpp"

namespace vantle_publish_core::engine {

// Built on first use, once, and never shut down.
base::async::Runtime& sync_io_runtime();

namespace detail {

// True on a thread that runs a bridged task outside the runtime (see `block_on`).
bool on_scoped_bridge_thread();
void mark_scoped_bridge_thread();

// Runs the task on a new thread with an io_context of its own, until the task ends.
template <class T>
base::Result<T> run_on_scoped_thread(base::async::Task<T> task) {
    std::optional<base::Result<T>> out;
    std::thread worker([&] {
        mark_scoped_bridge_thread();
        out.emplace(base::async::run_here(std::move(task)));
    });
    worker.join();
    return std::move(*out);
}

}  // namespace detail

// The task's result, from any thread. On a thread of the runtime itself (or of a bridged task)
// the task runs on a scoped thread of its own instead, so nested calls cannot occupy every
// thread and wait for each other. A task that ends by throwing or being cancelled gives
// "sync io block_on join" over its failure.
template <class T>
base::Result<T> block_on(base::async::Task<T> task) {
    auto& runtime = sync_io_runtime();
    base::Result<T> out = runtime.on_io_thread() || detail::on_scoped_bridge_thread()
                              ? detail::run_on_scoped_thread(std::move(task))
                              : runtime.spawn(std::move(task)).join();
    if (!out) return std::unexpected(std::move(out.error()).context("sync io block_on join"));
    return out;
}

}  // namespace vantle_publish_core::engine
