/*
 * Feeds workspace events to their subscribers from two sources, watcher notices and the generation
 * of the content index. Each source has its own coroutine, which loops until that source closes
 * and sends into the events sender it was given.
 */
#include "workspace_host/bridges.hpp"

#include "base/async/await.hpp"
#include "base/log/log.hpp"
#include "workspace_host/log_target.hpp"

namespace vantle_publish::workspace_host {
namespace {

using base::async::BroadcastReceiver;
using base::async::BroadcastSender;
using publish_runtime::PublishRuntime;
using watcher::SharedNotify;

base::async::Task<void> event_bridge(BroadcastReceiver<SharedNotify> notices, std::filesystem::path work_dir,
                                     std::shared_ptr<const PublishRuntime> runtime,
                                     BroadcastSender<WorkspaceEvent> events) {
    for (;;) {
        auto got = co_await base::async::recv(notices);
        if (got.is_closed()) co_return;
        // Read after the notice has arrived, so resets and file events alike carry a current
        // number. Nothing here waits for the index to take the change in; a later generation is
        // announced by the other bridge.
        const std::uint64_t generation = runtime->index()->generation_value();
        if (got.is_lagged()) {
            base::log::warn(kLogTarget, "workspace event bridge lagged {} messages", got.skipped());
            // The skipped notices cannot be recovered, so one reset stands for them all and the
            // loop goes on.
            events.send(WorkspaceEvent{"reset", "", generation});
            continue;
        }
        for (auto& event : file_notify_to_events(work_dir, *got.value(), generation)) events.send(std::move(event));
    }
}

base::async::Task<void> generation_bridge(base::async::WatchReceiver<std::uint64_t> generations,
                                          BroadcastSender<WorkspaceEvent> events) {
    for (;;) {
        const bool fresh = co_await base::async::changed(generations);
        if (!fresh) co_return;
        // Takes the value current at this moment and marks it as seen, so the next wait is for a
        // newer one.
        WorkspaceEvent event{"index", "", generations.get_and_update()};
        events.send(std::move(event));
    }
}

}  // namespace

base::async::TaskHandle<void> spawn_event_bridge(base::async::Runtime& io, BroadcastReceiver<SharedNotify> notices,
                                                 std::filesystem::path work_dir,
                                                 std::shared_ptr<const PublishRuntime> runtime,
                                                 BroadcastSender<WorkspaceEvent> events) {
    // The coroutine takes its arguments by value, so its frame owns them after this call returns.
    // The runtime therefore stays alive until the bridge ends.
    return io.spawn(event_bridge(std::move(notices), std::move(work_dir), std::move(runtime), std::move(events)));
}

base::async::TaskHandle<void> spawn_index_generation_bridge(base::async::Runtime& io,
                                                            std::shared_ptr<const PublishRuntime> runtime,
                                                            BroadcastSender<WorkspaceEvent> events) {
    // Subscribed before the task is spawned, so a generation raised before its first run is not
    // missed. This task holds only the receiver, not the runtime.
    auto generations = runtime->index()->subscribe_generation();
    return io.spawn(generation_bridge(std::move(generations), std::move(events)));
}

}  // namespace vantle_publish::workspace_host
