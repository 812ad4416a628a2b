#pragma once
// HTTP client for async code: any number of exchanges run together on one thread of the client's
// own (libcurl multi), so waiting for a server holds neither an I/O thread nor a blocking-pool
// thread. Requests and results are those of client.hpp.

#include "base/err/error.hpp"
#include "base/http/client.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>

namespace base::http {

class AsyncClient {
public:
    AsyncClient();
    // Stops the client's thread; exchanges still running end with "http client stopped".
    ~AsyncClient();
    AsyncClient(const AsyncClient&) = delete;
    AsyncClient& operator=(const AsyncClient&) = delete;

    // The exchange as `fetch` of client.hpp does it. Cancelling the awaiting task abandons the
    // transfer. The client must outlive the wait.
    boost::asio::awaitable<Result<ClientResponse>> fetch(ClientRequest request);

    // Starts the exchange; `done` runs once, on the client's thread, unless the exchange is
    // withdrawn first. The returned function withdraws it: true when it had not finished yet.
    std::function<bool()> start(ClientRequest request, std::function<void(Result<ClientResponse>)> done);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace base::http
