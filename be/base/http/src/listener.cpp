/*
 * Opens a listening socket and accepts from it with plain system calls, leaving the waiting to
 * Asio. `listen_on` makes the acceptor non-blocking, and `accept_on` relies on that: it tries
 * `accept4` first and waits for readability when nothing is queued. Both create descriptors with
 * close-on-exec set from the start, so a program launched by another thread in between cannot
 * inherit them.
 */
#include "base/http/listener.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "base/async/use_tuple.hpp"

namespace base::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

error_code listen_on(tcp::acceptor& acceptor, const tcp::endpoint& endpoint, int backlog, bool reuse_address) {
    const tcp protocol = endpoint.protocol();
    const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol.protocol());
    if (fd < 0) return error_code(errno, asio::error::get_system_category());
    error_code ec;
    acceptor.assign(protocol, fd, ec);
    // A failed `assign` has not taken `fd`. After it succeeds the acceptor owns the descriptor, so
    // the later errors need no close here.
    if (ec) {
        ::close(fd);
        return ec;
    }
    acceptor.non_blocking(true, ec);
    // Has to be set before `bind`, where it takes effect.
    if (!ec && reuse_address) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(backlog, ec);
    return ec;
}

asio::awaitable<std::tuple<error_code, tcp::socket>> accept_on(tcp::acceptor& acceptor,
                                                               const asio::any_io_executor& executor) {
    for (;;) {
        const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            error_code ec;
            tcp::socket socket(executor);
            const auto local = acceptor.local_endpoint(ec);
            if (!ec) socket.assign(local.protocol(), fd, ec);
            if (ec) ::close(fd);
            co_return std::tuple{ec, std::move(socket)};
        }
        const int code = errno;
        // An interrupted call, or a client that left before it was accepted, says nothing about
        // the listener, so the next one is tried.
        if (code == EINTR || code == ECONNABORTED) continue;
        if (code != EAGAIN && code != EWOULDBLOCK)
            co_return std::tuple{error_code(code, asio::error::get_system_category()), tcp::socket(executor)};
        auto [ec] = co_await acceptor.async_wait(tcp::acceptor::wait_read, async::use_tuple);
        if (ec) co_return std::tuple{ec, tcp::socket(executor)};
        // The acceptor may have been closed during the wait; `accept4` must not run on its old
        // descriptor.
        if (!acceptor.is_open()) co_return std::tuple{error_code(asio::error::operation_aborted), tcp::socket(executor)};
    }
}

}  // namespace base::http
