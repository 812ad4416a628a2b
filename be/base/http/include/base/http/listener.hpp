#pragma once
// Listening and accepted TCP sockets whose descriptors are close-on-exec from the moment they
// exist, so no program this process starts (at the same time, from another thread) inherits them.
// Asio opens and accepts without that flag; these take its place.

#include <tuple>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace base::http {

// Opens `acceptor` on the endpoint's protocol, binds it (reusing the address when asked) and
// listens. The acceptor is left non-blocking.
boost::system::error_code listen_on(boost::asio::ip::tcp::acceptor& acceptor,
                                    const boost::asio::ip::tcp::endpoint& endpoint, int backlog, bool reuse_address);

// The next connection of `acceptor`, served on `executor`. Errors are the acceptor's
// (operation_aborted once it is closed) or those of accept4 (out of descriptors, ...).
boost::asio::awaitable<std::tuple<boost::system::error_code, boost::asio::ip::tcp::socket>> accept_on(
    boost::asio::ip::tcp::acceptor& acceptor, const boost::asio::any_io_executor& executor);

}  // namespace base::http
