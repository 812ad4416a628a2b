#pragma once
// Sleeping and time limits inside coroutines.

#include "base/err/error.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <type_traits>
#include <variant>

namespace base::async {

// Suspends the coroutine for `duration`; cancellation ends the sleep early with operation_aborted.
inline boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
    co_await timer.async_wait(boost::asio::use_awaitable);
}

// Runs `task` with a time limit; on expiry the task is cancelled and the error is
// "deadline has elapsed".
template <class T>
boost::asio::awaitable<Result<T>> timeout(std::chrono::steady_clock::duration limit, boost::asio::awaitable<T> task) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto outcome = co_await (std::move(task) || sleep_for(limit));
    if (outcome.index() == 1) co_return std::unexpected(Error("deadline has elapsed"));
    if constexpr (std::is_void_v<T>) {
        co_return Result<void>{};
    } else {
        co_return Result<T>(std::in_place, std::move(std::get<0>(outcome)));
    }
}

}  // namespace base::async
