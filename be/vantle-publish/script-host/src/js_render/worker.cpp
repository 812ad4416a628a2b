#include <pthread.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "base/async/await.hpp"
#include "base/async/timer.hpp"
#include "base/log/log.hpp"
#include "base/utils/utils.hpp"
#include "worker.hpp"

namespace vantle_publish_core::js_render {

namespace {

using base::log::Level;

// Waits before a worker that lost every slot boots one again: doubling up to the last.
constexpr std::chrono::milliseconds first_backoff{1000};
constexpr std::chrono::milliseconds last_backoff{30'000};

// A wake-up registered with a waitable (a signal, a channel receiver) while it lives.
template <class Waitable>
class Watch {
public:
    Watch(Waitable& waitable, const std::function<void()>& wake) : waitable_(waitable) {
        id_ = waitable_.add_waiter(wake);
        if (!id_) wake();
    }
    ~Watch() {
        if (id_) waitable_.remove_waiter(*id_);
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

private:
    Waitable& waitable_;
    std::optional<base::async::detail::WaiterId> id_;
};

std::optional<std::string> read_script(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// False when the worker ended at once because its script could not be read.
boost::asio::awaitable<bool> render_worker(base::async::Runtime& runtime, WorkerInputs& in) {
    auto source = read_script(in.script_path);
    if (!source) {
        base::log::event(Level::Error, log_target,
                         fmt::format("read js render script failed: {}", in.script_path.string()));
        co_return false;
    }
    auto slots = std::make_shared<WorkerSlots>(
        runtime,
        SlotOptions{
            .script_source = std::move(*source),
            .theme_dir = in.script_path.parent_path(),
            .module_cache = in.modules,
            .boot_hook = in.boot_hook,
            .context_cache = in.context_cache,
            .await_guard = in.await_guard,
            .post_blocking = [&runtime](std::function<void()> work) { runtime.post_blocking(std::move(work)); }},
        in.cpu);
    for (std::size_t i = 0; i < in.ctx_pool_size; ++i)
        if (auto slot = co_await slots->boot(fmt::format("init-{}", i))) slots->put(std::move(slot));
    base::log::event(Level::Info, log_target,
                     "js render worker vm pool ready (one engine context per slot, tasks in the worker's task set)",
                     {{"pool_size", in.ctx_pool_size}});

    base::async::Semaphore slot_permits(in.ctx_pool_size);
    auto [done_tx, done_rx] = base::async::channel<std::uint64_t>();
    std::map<std::uint64_t, base::async::TaskHandle<void>> in_flight;
    std::uint64_t next_id = 0;
    bool saturated = slot_permits.available() == 0;
    auto budget_backoff = first_backoff;

    for (;;) {
        const bool none_free = slot_permits.available() == 0;
        if (none_free != saturated) {
            saturated = none_free;
            if (saturated)
                base::log::event(
                    Level::Debug, log_target,
                    "js render ctx pool saturated: worker keeps reclaiming finished tasks until a slot frees up",
                    {{"in_flight", in_flight.size()}});
            else
                base::log::event(Level::Debug, log_target, "js render ctx pool has a free slot again");
        }
        if (in.shutdown.cancelled()) {
            base::log::event(Level::Info, log_target, "js render worker shutdown requested");
            break;
        }
        if (auto finished = done_rx.try_recv(); finished.has_value()) {
            auto handle = in_flight.extract(finished.value());
            if (!handle.empty()) {
                auto joined = co_await base::async::join(handle.mapped());
                if (!joined)
                    base::log::event(Level::Error, log_target,
                                     fmt::format("js render task join error: {}", joined.error().display_chain()));
            }
            continue;
        }
        if (!none_free) {
            auto item = in.queue.try_recv();
            if (item.is_closed()) break;
            if (item.has_value()) {
                auto permit = slot_permits.try_acquire();
                const std::uint64_t id = next_id++;
                std::shared_ptr<SlotTaskRun> run(
                    new SlotTaskRun{slots, std::move(*permit), std::move(item).value(), done_tx, id});
                in_flight.emplace(id, runtime.spawn(run_slot_task(std::move(run))));
                continue;
            }
        }
        // Nothing is ready: sleep until one of the events watched now arrives, then look again.
        // A worker that lost every slot also wakes after a back-off to boot one again.
        const bool budget_gone = none_free && in_flight.empty();
        auto wake = std::make_shared<base::async::OneShot>();
        const auto fire = [wake] { wake->fire(); };
        Watch<const base::async::OneShot> on_shutdown(in.shutdown.signal(), fire);
        std::optional<Watch<base::async::ChannelReceiver<std::uint64_t>>> on_done;
        if (!in_flight.empty()) on_done.emplace(done_rx, fire);
        std::optional<Watch<base::async::ChannelReceiver<QueueItem>>> on_item;
        if (!none_free) on_item.emplace(in.queue, fire);
        boost::asio::steady_timer backoff(co_await boost::asio::this_coro::executor, budget_backoff);
        if (budget_gone)
            backoff.async_wait([fire](boost::system::error_code ec) {
                if (!ec) fire();
            });
        co_await base::async::wait(*wake);
        backoff.cancel();
        if (budget_gone && !in.shutdown.cancelled()) {
            if (auto slot = co_await slots->boot("repair-" + base::utils::qiro_nanoid())) {
                slots->put(std::move(slot));
                slot_permits.add_permits(1);
                budget_backoff = first_backoff;
            } else {
                budget_backoff = std::min(budget_backoff * 2, last_backoff);
            }
        }
    }
    for (auto& [id, handle] : in_flight) co_await base::async::join(handle);
    co_return true;
}

}  // namespace

void run_worker_thread(WorkerInputs inputs) {
    const std::string name = fmt::format("vnkp-js-render-{}", inputs.index);
    // The system keeps 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    base::log::event(
        Level::Info, log_target,
        fmt::format("js render worker #{} start, boot script: {}", inputs.index, inputs.script_path.string()));
    const std::size_t index = inputs.index;
    auto exit = std::move(inputs.exit);
    bool ran = false;
    {
        // All the worker holds goes before its exit message: the contexts and compiled modules it
        // shares with the others may be the last of their kind, and once the message is out the
        // process may be ending, its script engine with it.
        WorkerInputs held = std::move(inputs);
        base::async::Runtime runtime(
            base::async::RuntimeOptions{.io_threads = 2, .blocking_threads = 2, .name = "vnkp-js-rt"});
        auto worker = runtime.spawn(render_worker(runtime, held));
        auto outcome = worker.join();
        ran = outcome && *outcome;
    }
    // Without the script the worker leaves without an exit message.
    if (!ran) return;
    base::log::event(Level::Info, log_target, fmt::format("js render worker #{} exit", index));
    exit.try_send(WorkerExit{});
}

}  // namespace vantle_publish_core::js_render
