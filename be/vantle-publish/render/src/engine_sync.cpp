/*
 * Holds the one runtime behind the blocking bridge and the per-thread mark of its scoped threads.
 */
#include "engine_sync.hpp"

#include <mutex>

namespace vantle_publish_core::engine {
namespace {

// Never cleared: a marked thread ends with its one task.
thread_local bool scoped_bridge_thread = false;

}  // namespace

base::async::Runtime& sync_io_runtime() {
    static std::once_flag once;
    // A plain pointer, so no destructor stops the runtime at process exit.
    static base::async::Runtime* runtime = nullptr;
    std::call_once(once, [] {
        runtime = new base::async::Runtime(
            base::async::RuntimeOptions{.io_threads = 8, .blocking_threads = 1, .name = "publish-sync-io"});
    });
    return *runtime;
}

namespace detail {

bool on_scoped_bridge_thread() { return scoped_bridge_thread; }
void mark_scoped_bridge_thread() { scoped_bridge_thread = true; }

}  // namespace detail

}  // namespace vantle_publish_core::engine
