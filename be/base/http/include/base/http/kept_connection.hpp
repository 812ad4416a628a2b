#pragma once
// One HTTP/1.1 connection to one server, kept open from one exchange to the next, for a caller
// that sends its requests one after another (a page worker of a crawl). The exchange runs on the
// awaiting coroutine's own executor, with no thread of the client's: the answer wakes the thread
// that waits for it and no other. Plain http GET only; redirects are not followed. A connection
// must be dropped before the executor it was opened on goes (keep it in the coroutine that uses it).

#include "base/err/error.hpp"
#include "base/http/client.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <string>

namespace base::http {

class KeptConnection {
public:
    KeptConnection();
    ~KeptConnection();
    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;

    // GET `url` (http://host[:port]/target) within `timeout` for the whole exchange, the request
    // as libcurl writes it (the Host field and "Accept: */*", nothing else). The connection is
    // opened when none is open to that host and port, and once more when a kept one turns out to
    // have been closed by the server before it answered. A response of any status is a success;
    // its fields and its whole body are kept, the transfer coding undone. One exchange at a time.
    // Errors: "http request timed out: GET {url}", and "http request failed: GET {url}" over the
    // cause (a URL that is not http, a refused connection, a malformed answer). Cancelling the
    // awaiting coroutine abandons the exchange and closes the connection.
    boost::asio::awaitable<Result<ClientResponse>> get(std::string url, std::chrono::milliseconds timeout);

    struct Open;

private:
    std::unique_ptr<Open> open_;  // the connection, when one is open
};

}  // namespace base::http
