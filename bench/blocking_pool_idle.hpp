#pragma once
// Waiting until a runtime's blocking pool has finished what was queued on it before: one job per
// pool thread is queued behind it, each holding its thread until every one of them has started,
// so that no thread is still running earlier work when the wait ends.

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>

#include "base/async/runtime.hpp"
#include "support/wait_for.hpp"

namespace bench_support {

// True once every thread of `io`'s blocking pool took one of the jobs queued here; false when
// `guard` ran out first.
inline bool wait_blocking_pool_idle(base::async::Runtime& io, std::chrono::milliseconds guard) {
    struct Gate {
        std::atomic<std::size_t> arrived{0};
        std::latch open{1};
    };
    auto gate = std::make_shared<Gate>();
    const std::size_t threads = io.blocking_thread_count();
    for (std::size_t i = 0; i < threads; ++i) {
        io.post_blocking([gate] {
            gate->arrived.fetch_add(1);
            gate->open.wait();
        });
    }
    const bool idle = test_support::wait_for([&] { return gate->arrived.load() == threads; }, guard);
    gate->open.count_down();
    return idle;
}

}  // namespace bench_support
