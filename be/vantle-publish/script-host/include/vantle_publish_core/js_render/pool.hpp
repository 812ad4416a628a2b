#pragma once
// The script render pool: worker threads fed by one shared task queue, each keeping a fixed
// number of render slots and admitting a task only when it has a free one; a pool-wide CPU
// semaphore bounds how many scripts execute at once, the component time-out bounds each task.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/err/error.hpp"
#include "vantle_publish_core/js_render.hpp"
#include "vantle_publish_core/js_render/await_guard.hpp"
#include "vantle_publish_core/js_render/vm_slot.hpp"

namespace vantle_publish_core::js_render {

// An unsigned decimal that fits 64 bits with an optional leading "+"; nothing when the variable
// is unset or holds anything else.
std::optional<std::uint64_t> read_env_u64(const char* name);

// The per-component time-out for a watchdog: VANTLE_JS_RENDER_COMPONENT_TIMEOUT_SECS when it is
// below the watchdog, else four fifths of it, at least 1 ms.
std::chrono::milliseconds derive_component_timeout(std::chrono::milliseconds watchdog);

// `explicit_count` when set (above 0), else half the processors, at least 1.
std::size_t js_render_worker_count(bool static_export, std::size_t explicit_count);

class JsRenderPool final : public JsRender {
public:
    struct State;

    // Slots per worker from VANTLE_JS_RENDER_CTX_POOL (else 8), CPU permits from
    // VANTLE_JS_RENDER_CPU_PERMITS (else the processors).
    static base::Result<std::shared_ptr<JsRenderPool>> create(std::size_t workers, std::filesystem::path script_path,
                                                              std::shared_ptr<const BootHook> boot_hook);
    // Starts the worker threads; the watchdog from VANTLE_JS_RENDER_RECV_TIMEOUT_SECS (else 30 s).
    static base::Result<std::shared_ptr<JsRenderPool>> with_limits(std::size_t workers,
                                                                   std::filesystem::path script_path,
                                                                   std::shared_ptr<const BootHook> boot_hook,
                                                                   std::size_t ctx_pool_size, std::size_t cpu_permits);
    // Shuts the pool down (waiting at most 5 s, see `shutdown`).
    ~JsRenderPool() override;
    JsRenderPool(const JsRenderPool&) = delete;
    JsRenderPool& operator=(const JsRenderPool&) = delete;

    bool enqueue_task(TaskMeta task, ReplySender reply, base::async::CancelToken token) const override;
    std::uint64_t recv_timeout_ms() const override;
    const std::shared_ptr<JsRenderContextCache>& context_cache() const override;
    // Refuses every later task, tells the workers to stop taking tasks, and waits at most 5 s
    // for them to leave; they finish the tasks they have started. On a thread where a render
    // pool runs scripts or their host work it does not wait. Only the first call that may wait
    // does (the destructor's call after an explicit one returns at once).
    void shutdown() override;

    std::uint64_t component_timeout_ms() const;
    std::size_t workers() const;
    std::size_t ctx_pool_size() const;
    std::size_t cpu_permits() const;
    const std::shared_ptr<AwaitGuardStats>& await_guard_stats() const;

private:
    explicit JsRenderPool(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
    std::atomic<bool> waited_{false};
};

}  // namespace vantle_publish_core::js_render
