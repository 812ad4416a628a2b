#pragma once
// A long wait of an export that its job's cancellation ends: the awaited work races a watcher
// that looks at the job's cancelled flag every 100 ms.

#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "base/async/runtime.hpp"
#include "base/async/timer.hpp"

namespace vnkn_serve::preview {

// How often a cancellable wait looks at the flag.
inline constexpr std::chrono::milliseconds kCancelCheckPeriod{100};

namespace detail {

// Ends at the first look that finds the flag set.
inline base::async::Task<void> until_flag_seen(const std::atomic<bool>& cancelled) {
    for (;;) {
        co_await base::async::sleep_for(kCancelCheckPeriod);
        if (cancelled.load()) co_return;
    }
}

}  // namespace detail

// The result of `work`, or nothing when the flag was seen set first: the work is then cancelled
// (its waits end with operation_aborted, which unwinds it, and what it spawned and holds with
// it) and waited for. Work that has finished when the flag is seen wins. Cancelling the awaiting
// task cancels the work the same way. `cancelled` outlives the wait.
template <class R>
base::async::Task<std::optional<R>> await_cancellable(const std::atomic<bool>& cancelled, base::async::Task<R> work) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto outcome = co_await (std::move(work) || detail::until_flag_seen(cancelled));
    if (outcome.index() == 1) co_return std::nullopt;
    co_return std::move(std::get<0>(outcome));
}

}  // namespace vnkn_serve::preview
