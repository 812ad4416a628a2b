#pragma once
// The tasks that turn an open workspace's file notices and index generations into change events.
// Each runs until its source closes or it is aborted; a send that finds no subscriber is ignored.

#include <filesystem>
#include <memory>

#include "base/async/broadcast.hpp"
#include "base/async/runtime.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/watcher/file_notify.hpp"
#include "vantle_publish/workspace_host/workspace_event.hpp"

namespace vantle_publish::workspace_host {

// The events of every notice at the index generation of the moment; after lost notices WARN
// "workspace event bridge lagged {} messages" and one "reset".
base::async::TaskHandle<void> spawn_event_bridge(base::async::Runtime& io,
                                                 base::async::BroadcastReceiver<watcher::SharedNotify> notices,
                                                 std::filesystem::path work_dir,
                                                 std::shared_ptr<const publish_runtime::PublishRuntime> runtime,
                                                 base::async::BroadcastSender<WorkspaceEvent> events);

// One "index" event with the latest generation whenever it changed since the last one (none for
// the generation current now: the subscription is made before this returns).
base::async::TaskHandle<void> spawn_index_generation_bridge(
    base::async::Runtime& io, std::shared_ptr<const publish_runtime::PublishRuntime> runtime,
    base::async::BroadcastSender<WorkspaceEvent> events);

}  // namespace vantle_publish::workspace_host
