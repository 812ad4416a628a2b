/*
 * Creates the render pool, feeds it and shuts it down. `create` reads the limits from the
 * environment and `with_limits` builds the shared state, starts detached workers and then derives
 * the time-outs. `enqueue_task` puts a task, its reply sender and its time-out on the queue that
 * the workers share. As the threads are never joined, `shutdown` cancels a common token and counts
 * the messages on the exit channel instead.
 */
#include "vantle_publish_core/js_render/pool.hpp"

#include <cstdlib>
#include <thread>

#include <fmt/format.h>

#include "base/async/processors.hpp"
#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "render_thread.hpp"
#include "worker.hpp"

namespace vantle_publish_core::js_render {

namespace {

using base::log::Level;

// The warning in `shutdown` spells out 5s in its text, so change both together.
constexpr std::chrono::seconds shutdown_wait{5};

}  // namespace

// Workers get copies of the handles they need through `WorkerInputs` and not a reference to this
// state, so a detached worker can outlive the pool.
struct JsRenderPool::State {
    base::async::ChannelSender<QueueItem> queue;
    std::shared_ptr<JsRenderContextCache> context_cache;
    std::shared_ptr<AwaitGuardStats> await_guard;
    base::async::CancelToken shutdown;
    base::async::ChannelReceiver<WorkerExit> exits;
    std::uint64_t recv_timeout_ms = 0;
    std::uint64_t component_timeout_ms = 1;
    std::size_t workers = 1;
    std::size_t ctx_pool_size = 2;
    std::size_t cpu_permits = 1;
};

// "+12" gives 12, while "-1", "1.5", " 3" and a lone "+" give nothing, so callers fall back to
// their defaults.
std::optional<std::uint64_t> read_env_u64(const char* name) {
    const char* raw = std::getenv(name);
    if (raw == nullptr) return std::nullopt;
    std::string_view text(raw);
    if (!base::text::is_valid_utf8(text)) return std::nullopt;
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so the value cannot wrap: 18446744073709551615 still passes,
        // but with a last digit of 6 the limit drops to 1844674407370955160 and the number is
        // refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// With a watchdog of 30000 ms, an explicit 10 gives 10000 ms. An explicit 30 is not below the
// watchdog, so it is logged and ignored, and the result is 30000 * 4 / 5 = 24000 ms. An explicit 0
// counts as 1 second.
std::chrono::milliseconds derive_component_timeout(std::chrono::milliseconds watchdog) {
    if (auto explicit_secs = read_env_u64("VANTLE_JS_RENDER_COMPONENT_TIMEOUT_SECS")) {
        const std::uint64_t secs = std::max<std::uint64_t>(*explicit_secs, 1);
        const std::uint64_t watchdog_ms = static_cast<std::uint64_t>(watchdog.count());
        // The first comparison keeps `secs * 1000` from overflowing in the second.
        if (secs < UINT64_MAX / 1000 && secs * 1000 < watchdog_ms) return std::chrono::milliseconds(secs * 1000);
        base::log::event(Level::Warn, log_target,
                         "VANTLE_JS_RENDER_COMPONENT_TIMEOUT_SECS 不小于看门狗，已忽略并改按比例派生",
                         {{"explicit_secs", secs}, {"watchdog_secs", watchdog_ms / 1000}});
    }
    const std::uint64_t ms = static_cast<std::uint64_t>(watchdog.count());
    // Saturates instead of wrapping, since a wrapped product could turn a huge watchdog into a
    // tiny time-out.
    const std::uint64_t times_four = ms > UINT64_MAX / 4 ? UINT64_MAX : ms * 4;
    return std::chrono::milliseconds(std::max<std::uint64_t>(times_four / 5, 1));
}

std::size_t js_render_worker_count(bool, std::size_t explicit_count) {
    if (explicit_count > 0) return explicit_count;
    // A single processor halves to 0, which is lifted to 1.
    return std::max<std::size_t>(base::async::available_processors() / 2, 1);
}

base::Result<std::shared_ptr<JsRenderPool>> JsRenderPool::create(std::size_t workers, std::filesystem::path script_path,
                                                                 std::shared_ptr<const BootHook> boot_hook) {
    // A configured 0 or 1 is raised to 2 slots, and 0 CPU permits to 1; with no permits no script
    // could run.
    const std::size_t ctx_pool = std::max<std::uint64_t>(read_env_u64("VANTLE_JS_RENDER_CTX_POOL").value_or(8), 2);
    const std::size_t cpu = std::max<std::uint64_t>(
        read_env_u64("VANTLE_JS_RENDER_CPU_PERMITS").value_or(base::async::available_processors()), 1);
    return with_limits(std::max<std::size_t>(workers, 1), std::move(script_path), std::move(boot_hook), ctx_pool, cpu);
}

base::Result<std::shared_ptr<JsRenderPool>> JsRenderPool::with_limits(std::size_t workers,
                                                                      std::filesystem::path script_path,
                                                                      std::shared_ptr<const BootHook> boot_hook,
                                                                      std::size_t ctx_pool_size,
                                                                      std::size_t cpu_permits) {
    // The lower bounds are applied again because this function is public and can be called without
    // going through `create`.
    workers = std::max<std::size_t>(workers, 1);
    ctx_pool_size = std::max<std::size_t>(ctx_pool_size, 2);
    cpu_permits = std::max<std::size_t>(cpu_permits, 1);

    auto [queue_tx, queue_rx] = base::async::channel<QueueItem>();
    auto [exit_tx, exit_rx] = base::async::channel<WorkerExit>(workers);
    // Both time-outs keep their defaults here and are filled in after the workers have started.
    // Workers do not miss them, since each queued item carries its own time-out.
    auto state = std::make_unique<State>(State{
        .queue = std::move(queue_tx),
        .context_cache = make_context_cache(),
        .await_guard = std::make_shared<AwaitGuardStats>(),
        .shutdown = base::async::CancelToken(),
        .exits = std::move(exit_rx),
        .workers = workers,
        .ctx_pool_size = ctx_pool_size,
        .cpu_permits = cpu_permits,
    });
    // The semaphore and the module cache are made once, outside the loop, so that the CPU limit
    // and the compiled modules cover the whole pool and not a single worker.
    base::async::Semaphore cpu(cpu_permits);
    const auto modules = make_module_cache();
    base::log::event(Level::Info, log_target, "js render start (ctx pool ⊥ cpu permits)",
                     {{"worker_count", workers}, {"ctx_pool_size", ctx_pool_size}, {"cpu_permits", cpu_permits}});
    for (std::size_t i = 0; i < workers; ++i) {
        WorkerInputs inputs{.index = i,
                            .script_path = script_path,
                            .boot_hook = boot_hook,
                            .context_cache = state->context_cache,
                            .cpu = cpu,
                            .shutdown = state->shutdown,
                            .await_guard = state->await_guard,
                            .modules = modules,
                            .exit = exit_tx,
                            .queue = queue_rx,
                            .ctx_pool_size = ctx_pool_size};
        try {
            std::thread(run_worker_thread, std::move(inputs)).detach();
        } catch (const std::system_error& e) {
            // Workers started before the failure are already detached, and no pool exists yet
            // whose destructor could stop them, so the token has to be cancelled here.
            state->shutdown.cancel();
            return std::unexpected(base::Error(e.what()).context("spawn js render worker"));
        }
    }
    // Only the workers hold the receiving side of the queue and the sending side of the exits.
    { auto gone = std::move(exit_tx); }
    { auto gone = std::move(queue_rx); }

    const std::uint64_t watchdog_secs =
        std::max<std::uint64_t>(read_env_u64("VANTLE_JS_RENDER_RECV_TIMEOUT_SECS").value_or(30), 1);
    // Seconds too large to express in milliseconds become the maximum. The value is then capped at
    // INT64_MAX for the call below, because the duration is built from a signed count.
    state->recv_timeout_ms = watchdog_secs > UINT64_MAX / 1000 ? UINT64_MAX : watchdog_secs * 1000;
    state->component_timeout_ms = std::max<std::uint64_t>(
        derive_component_timeout(std::chrono::milliseconds(static_cast<std::int64_t>(
                                     std::min<std::uint64_t>(state->recv_timeout_ms, INT64_MAX))))
            .count(),
        1);
    // The constructor is private, so `make_shared` could not reach it.
    return std::shared_ptr<JsRenderPool>(new JsRenderPool(std::move(state)));
}

JsRenderPool::JsRenderPool(std::unique_ptr<State> state) : state_(std::move(state)) {}

JsRenderPool::~JsRenderPool() { shutdown(); }

// False means the task was not accepted; the reply sender was taken by value and goes away with
// the call, so the caller must act on the return value. The name is copied first because the task
// is moved into the queue item before the later log lines need it.
bool JsRenderPool::enqueue_task(TaskMeta task, ReplySender reply, base::async::CancelToken token) const {
    const std::string component = task.name;
    if (state_->shutdown.cancelled()) {
        base::log::event(Level::Warn, log_target, "js render instance already shut down, reject task",
                         {{"component", component}});
        return false;
    }
    QueueItem item{std::move(reply), std::move(task), std::move(token),
                   std::chrono::milliseconds(state_->component_timeout_ms)};
    // Sending fails once the queue is closed. That can show only because `with_limits` gave up its
    // own receiving handle, leaving the workers as the sole receivers.
    if (state_->queue.try_send(item) == base::async::SendStatus::sent) {
        base::log::event(Level::Debug, log_target, "js_render task queued", {{"component", component}});
        return true;
    }
    base::log::event(Level::Error, log_target,
                     fmt::format("send task failed, component: {}, error: sending on a closed channel", component));
    return false;
}

void JsRenderPool::shutdown() {
    // Cancelling comes before the early return, so even a call that may not wait still stops the
    // pool.
    state_->shutdown.cancel();
    // A worker leaves only once its threads are done, so on one of them (a script call's work
    // that dropped the last handle, say) waiting could only end by the time-out.
    if (on_render_thread() || waited_.exchange(true)) return;
    // One deadline serves all workers together. If the first exit arrives after 3 seconds, the
    // remaining workers share the 2 seconds that are left.
    const auto deadline = std::chrono::steady_clock::now() + shutdown_wait;
    std::size_t exited = 0;
    for (std::size_t i = 0; i < state_->workers; ++i) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            base::log::event(Level::Warn, log_target, "js render worker 未在 5s 内全部退出，放弃等待（线程自行收尾）",
                             {{"exited", exited}, {"total", state_->workers}});
            return;
        }
        if (!state_->exits.recv_for(deadline - now).has_value()) return;
        ++exited;
    }
}

std::uint64_t JsRenderPool::recv_timeout_ms() const { return state_->recv_timeout_ms; }
std::uint64_t JsRenderPool::component_timeout_ms() const { return state_->component_timeout_ms; }
std::size_t JsRenderPool::workers() const { return state_->workers; }
std::size_t JsRenderPool::ctx_pool_size() const { return state_->ctx_pool_size; }
std::size_t JsRenderPool::cpu_permits() const { return state_->cpu_permits; }
const std::shared_ptr<JsRenderContextCache>& JsRenderPool::context_cache() const { return state_->context_cache; }
const std::shared_ptr<AwaitGuardStats>& JsRenderPool::await_guard_stats() const { return state_->await_guard; }

}  // namespace vantle_publish_core::js_render
