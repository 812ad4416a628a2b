#pragma once
// An exchange of the async client whose response a coroutine takes as it arrives: first the head,
// then the body piece by piece, so limits between pieces can run on timers. At most a few pieces
// wait for the reader; the client's thread waits while they do, so the body is never held whole.

#include "base/err/error.hpp"
#include "base/http/async_client.hpp"
#include "base/http/client.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

namespace base::http {

struct StreamedHead {
    unsigned status = 0;
    Headers headers{};
};

class StreamedExchange {
public:
    // Starts `request` on `client`, which must outlive the exchange; the request's `on_head`,
    // `on_body` and `save_to` are taken over.
    static std::unique_ptr<StreamedExchange> start(AsyncClient& client, ClientRequest request,
                                                   std::size_t queued_pieces = 16);
    // Abandons an exchange that has not finished.
    ~StreamedExchange();
    StreamedExchange(const StreamedExchange&) = delete;
    StreamedExchange& operator=(const StreamedExchange&) = delete;

    // The final response's status and headers, or the error of an exchange that ended before them.
    boost::asio::awaitable<Result<StreamedHead>> head();
    // The next piece of the body (of any status), none at its end, or the exchange's error.
    boost::asio::awaitable<Result<std::optional<std::string>>> next();

    struct State;

private:
    explicit StreamedExchange(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace base::http
