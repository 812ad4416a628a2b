#pragma once
// Batches of file notices: the notices of 300 ms from a batch's first, each once, broadcast in
// the order they came.

#include <chrono>
#include <vector>

#include "base/async/broadcast.hpp"
#include "base/async/channel.hpp"
#include "base/async/runtime.hpp"
#include "vantle_publish/watcher/file_notify.hpp"

namespace vantle_publish::watcher {

// Counted from the first notice of a batch; later notices do not move it.
inline constexpr std::chrono::milliseconds kBatchWindow{300};

// The batch with every later repeat of an equal notice left out, order kept.
std::vector<SharedNotify> dedupe_preserving_order(std::vector<SharedNotify> batch);

// Waits for a notice, collects until the batch's window has passed or the queue closes, sends
// each notice of the deduplicated batch on `notices` (one nobody receives is dropped), and starts
// over; ends, dropping `notices`, when the queue is closed and empty. Aborted while collecting,
// it sends nothing of that batch.
base::async::Task<void> coalesce_and_forward(base::async::ChannelReceiver<SharedNotify> queue,
                                             base::async::BroadcastSender<SharedNotify> notices);

}  // namespace vantle_publish::watcher
