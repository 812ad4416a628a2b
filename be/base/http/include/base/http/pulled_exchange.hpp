#pragma once
// An HTTP exchange whose response body the caller pulls piece by piece, for protocol code that
// reads on demand. Waiting never blocks for more than a tenth of a second at a time: a stall
// limit ends the exchange, and so does a stop check polled while nothing arrives.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "base/err/error.hpp"
#include "base/http/client.hpp"

namespace base::http {

struct PullLimits {
    // No byte sent or received for this long: "http request timed out: {METHOD} {url}", caused
    // by libcurl's words.
    std::chrono::seconds stall{30};
    // Answering true ends the exchange: "http request stopped: {METHOD} {url}".
    std::function<bool()> stop{};
};

class PulledExchange {
public:
    // Starts `request` (its `on_body` and `save_to` are not used).
    static Result<std::unique_ptr<PulledExchange>> start(ClientRequest request, PullLimits limits);
    ~PulledExchange();
    PulledExchange(const PulledExchange&) = delete;
    PulledExchange& operator=(const PulledExchange&) = delete;

    // Waits for the response: its status, headers and final URL (the body stays unread).
    Result<const ClientResponse*> head();
    // Up to `room` bytes of the body; 0 at its end.
    Result<std::size_t> read(char* out, std::size_t room);

    struct State;

private:
    explicit PulledExchange(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// True for the stop error of a pulled exchange.
bool is_stopped(const Error& error);

}  // namespace base::http
