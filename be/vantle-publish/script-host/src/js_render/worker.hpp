#pragma once
// A worker of the render pool: the thread body, its loop over the shared queue, and the run of
// one task on one of its slots.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/async/cancel_token.hpp"
#include "base/async/channel.hpp"
#include "base/async/runtime.hpp"
#include "base/async/semaphore.hpp"
#include "vantle_publish_core/js_render.hpp"
#include "vantle_publish_core/js_render/log_target.hpp"
#include "vantle_publish_core/js_render/vm_slot.hpp"

namespace vantle_publish_core::js_render {

struct QueueItem {
    ReplySender reply;
    TaskMeta task;
    base::async::CancelToken token;
    std::chrono::milliseconds timeout;
};

struct WorkerExit {};

struct WorkerInputs {
    std::size_t index = 0;
    std::filesystem::path script_path;
    std::shared_ptr<const BootHook> boot_hook;
    std::shared_ptr<JsRenderContextCache> context_cache;
    base::async::Semaphore cpu;
    base::async::CancelToken shutdown;
    std::shared_ptr<AwaitGuardStats> await_guard;
    std::shared_ptr<ModuleCache> modules;
    base::async::ChannelSender<WorkerExit> exit;
    base::async::ChannelReceiver<QueueItem> queue;
    std::size_t ctx_pool_size = 2;
};

// Runs on the worker's own thread until the worker ends.
void run_worker_thread(WorkerInputs inputs);

// What the tasks of one worker share: its slots, what a boot needs, the CPU semaphore.
class WorkerSlots {
public:
    WorkerSlots(base::async::Runtime& runtime, SlotOptions boot_options, base::async::Semaphore cpu)
        : runtime_(runtime), boot_options_(std::move(boot_options)), cpu_(std::move(cpu)) {}

    // The slot returned last, or none.
    std::shared_ptr<VmSlot> take();
    void put(std::shared_ptr<VmSlot> slot);
    // A slot booted on the blocking pool under `tag`; none when the boot failed (it logged why).
    boost::asio::awaitable<std::shared_ptr<VmSlot>> boot(std::string tag);
    // Lets the slot go off the worker's own threads (its thread is joined).
    void discard(std::shared_ptr<VmSlot> slot);

    const base::async::Semaphore& cpu() const { return cpu_; }
    const std::shared_ptr<JsRenderContextCache>& context_cache() const { return boot_options_.context_cache; }

private:
    base::async::Runtime& runtime_;
    SlotOptions boot_options_;
    base::async::Semaphore cpu_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<VmSlot>> slots_;
};

// One queued task taken by a worker, with the slot permit taken for it. When it goes, the
// worker hears that the task has ended.
struct SlotTaskRun {
    std::shared_ptr<WorkerSlots> slots;
    base::async::Permit slot_permit;
    QueueItem item;
    base::async::ChannelSender<std::uint64_t> ended;
    std::uint64_t id = 0;

    ~SlotTaskRun() { ended.try_send(id); }
};

// Runs the task on a slot under a CPU permit and the task's time-out; gives the slot back, or
// replaces it after a cancellation or time-out; gives the slot permit back or forgets it.
boost::asio::awaitable<void> run_slot_task(std::shared_ptr<SlotTaskRun> run);

}  // namespace vantle_publish_core::js_render
