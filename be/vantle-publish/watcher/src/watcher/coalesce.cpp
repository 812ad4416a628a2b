/*
 * Turns a stream of single notices into batches without repeats. The coroutine sleeps until a
 * first notice arrives, then alternates between draining the queue and waiting for more until the
 * deadline, and broadcasts what the dedupe step keeps.
 */
#include "watcher/coalesce.hpp"

#include <unordered_set>

#include "base/async/await.hpp"
#include "base/async/timer.hpp"

namespace vantle_publish::watcher {
namespace {

// Compares the notices behind the pointers, so two separately made but equal notices count as one.
struct SameNotice {
    bool operator()(const FileNotify* a, const FileNotify* b) const { return *a == *b; }
};
struct NoticeHash {
    std::size_t operator()(const FileNotify* notice) const { return FileNotifyHash{}(*notice); }
};

}  // namespace

std::vector<SharedNotify> dedupe_preserving_order(std::vector<SharedNotify> batch) {
    std::unordered_set<const FileNotify*, NoticeHash, SameNotice> seen;
    std::vector<SharedNotify> kept;
    kept.reserve(batch.size());
    // The set holds raw pointers, which stay valid because moving a shared pointer leaves its
    // notice at the same address, now owned by the kept list. A, B, A gives A, B.
    for (auto& notice : batch)
        if (seen.insert(notice.get()).second) kept.push_back(std::move(notice));
    return kept;
}

base::async::Task<void> coalesce_and_forward(base::async::ChannelReceiver<SharedNotify> queue,
                                             base::async::BroadcastSender<SharedNotify> notices) {
    for (;;) {
        auto first = co_await base::async::recv(queue);
        if (first.is_closed()) co_return;
        const auto deadline = std::chrono::steady_clock::now() + kBatchWindow;
        std::vector<SharedNotify> batch{std::move(first).value()};
        for (bool open = true; open;) {
            for (auto next = queue.try_recv(); !next.is_empty(); next = queue.try_recv()) {
                if (next.is_closed()) {
                    // Ends only the collecting: the batch is still sent, and the next recv then
                    // sees the closed queue and returns.
                    open = false;
                    break;
                }
                batch.push_back(std::move(next).value());
            }
            const auto left = deadline - std::chrono::steady_clock::now();
            if (!open || left <= std::chrono::steady_clock::duration::zero()) break;
            // Waits just for the rest of the window: if the second notice comes 200 ms after the
            // first, at most 100 ms remain. The notice itself is taken by try_recv on the next
            // round.
            auto arrived = co_await base::async::timeout(left, base::async::readable(queue));
            if (!arrived) break;
        }
        for (auto& notice : dedupe_preserving_order(std::move(batch))) notices.send(std::move(notice));
    }
}

}  // namespace vantle_publish::watcher
