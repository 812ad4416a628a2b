/*
 * Requests a URL again and again until it answers with a 2xx status or the deadline passes.
 */
#include "base/http/ready_poll.hpp"

#include <algorithm>

#include "base/async/timer.hpp"
#include "base/http/async_client.hpp"

namespace base::http {

boost::asio::awaitable<bool> poll_until_success(std::string url, std::chrono::steady_clock::time_point deadline,
                                                std::chrono::steady_clock::duration interval,
                                                std::function<void(const Result<ClientResponse>&)> on_miss) {
    AsyncClient client;
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        // With the deadline already past, no request is made at all.
        if (left <= std::chrono::steady_clock::duration::zero()) co_return false;
        ClientRequest request;
        request.url = url;
        // Rounded up, since 0.3 ms left would otherwise become a time-out of 0. Each try may use
        // all the time that is left.
        request.timeout = std::max(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(1));
        auto answer = co_await client.fetch(std::move(request));
        if (answer && answer->status >= 200 && answer->status <= 299) co_return true;
        // Gets transport errors as well as answers outside 2xx.
        if (on_miss) on_miss(answer);
        co_await async::sleep_for(interval);
    }
}

}  // namespace base::http
