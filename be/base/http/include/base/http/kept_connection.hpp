#pragma once
// One HTTP/1.1 connection to one server, kept open from one exchange to the next, for a caller
// that sends its requests one after another (a page worker of a crawl), and that may send the
// next request ahead while the answer before it is still to come. The exchange runs on the
// awaiting coroutine's own executor, with no thread of the client's: the answer wakes the thread
// that waits for it and no other. Plain http GET only; redirects are not followed. A connection
// must be dropped before the executor it was opened on goes (keep it in the coroutine that uses it).

#include "base/err/error.hpp"
#include "base/http/client.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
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
    // When `url` was sent ahead, only its answer is read; when another URL's answer comes first on
    // the connection, that answer is read and kept for its own get.
    boost::asio::awaitable<Result<ClientResponse>> get(std::string url, std::chrono::milliseconds timeout);

    // Sends the GET of `url` now, behind the requests whose answers are still to come, so that the
    // server has it as soon as it has answered them; a later get(url) then reads its answer. Only
    // on an open connection to the same host and port with fewer than kAhead answers to come;
    // otherwise, or when the request cannot be written (within `timeout`; the connection is then
    // closed), nothing is sent and get(url) sends the request itself. Whether it was sent.
    boost::asio::awaitable<bool> send_ahead(std::string url, std::chrono::milliseconds timeout);

    // Requests sent whose answers are still to come, at most: the awaited one and the next.
    static constexpr std::size_t kAhead = 2;

    struct Open;
    struct Early;

private:
    // The answers to the requests sent ahead, read and kept in `early_`; a failure closes the
    // connection, and their gets ask again.
    boost::asio::awaitable<void> read_ahead(std::chrono::steady_clock::time_point deadline);

    std::unique_ptr<Open> open_;    // the connection, when one is open
    std::unique_ptr<Early> early_;  // answers read before their get
};

}  // namespace base::http
