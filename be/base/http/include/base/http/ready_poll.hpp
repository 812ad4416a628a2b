#pragma once
// Waiting for a server that is coming up: polling one URL until it answers with success.

#include <chrono>
#include <functional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/err/error.hpp"
#include "base/http/client.hpp"

namespace base::http {

// Sends GET to `url`, the first time at once and then `interval` after each miss, until an answer
// of status 200 to 299 (true) or `deadline`, checked before each attempt (false). Each attempt is
// bounded by the time left, so a server that accepts and never answers cannot hold the wait past
// its deadline. `on_miss`, when given, sees each transport error or other answer. Cancelling the
// awaiting task ends the wait.
boost::asio::awaitable<bool> poll_until_success(
    std::string url, std::chrono::steady_clock::time_point deadline, std::chrono::steady_clock::duration interval,
    std::function<void(const Result<ClientResponse>&)> on_miss = {});

}  // namespace base::http
