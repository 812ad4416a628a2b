#pragma once
// HTTP/1.1 server on its own single-threaded Asio event loops (one per processor by default). A
// handler sees each request head first and decides whether the body is read (and up to which
// size), then answers the whole request through a responder, from any thread. Keep-alive
// connections, `Expect: 100-continue` when the body is going to be read, streamed and file
// bodies, read and idle time-outs, a connection cap, graceful stop. Heads whose framing could be
// read two ways (a transfer coding other than a lone chunked, a length beside a transfer coding,
// two Host fields) are answered 400 and the connection closes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "base/http/message.hpp"

namespace base::http {

// An IP address and port: "127.0.0.1:17890" or "[::1]:17890". Host names are not looked up.
struct SocketAddress {
    std::string ip;  // without brackets
    std::uint16_t port = 0;
    bool v6 = false;

    // Reads "ipv4:port" or "[ipv6]:port"; fails with "invalid socket address syntax".
    static Result<SocketAddress> parse(std::string_view text);
    std::string to_string() const;
};

// True when a Host header value names a loopback host (localhost, 127.0.0.0/8, [::1]) or the
// address the server is bound to; the port is not compared. Guards against DNS rebinding.
bool host_allowed(std::string_view host_header, const SocketAddress& bound);
// The 403 answer to a Host header that `host_allowed` refuses: "Forbidden: the Host header `{}`
// names neither a loopback host nor this server's address".
Response host_refusal(std::string_view host_header);
// True for an address of the loopback range: 127.0.0.0/8, ::1, or IPv4 loopback mapped into IPv6.
bool is_loopback_address(std::string_view ip);

// True when a web origin ("scheme://host[:port]") names a loopback host: localhost, a name under
// localhost, 127.0.0.0/8 or [::1]; any scheme and port.
bool origin_is_loopback(std::string_view origin);

// How the server goes on once a request head is in.
struct Admission {
    enum class Kind { ReadBody, Refuse };
    Kind kind = Kind::ReadBody;
    std::size_t limit = 0;          // ReadBody: the largest body read whole
    Response refusal;               // Refuse: sent without reading the body
    const void* context = nullptr;  // ReadBody: handed back in `Request::context`

    static Admission read_body(std::size_t limit, const void* context = nullptr) {
        return {Kind::ReadBody, limit, {}, context};
    }
    static Admission refuse(Response r) { return {Kind::Refuse, 0, std::move(r), nullptr}; }
};

namespace detail {
struct ReplySlot;
struct Relay;
}

// Answers one request exactly once, from any thread. Dropped unused, it answers 500.
class Responder {
public:
    explicit Responder(std::shared_ptr<detail::ReplySlot> slot);
    Responder(Responder&&) noexcept;
    Responder& operator=(Responder&&) noexcept;
    ~Responder();

    void send(Response response);
    // Runs `fn` once, on an I/O thread, when the client goes away (or the server drops the
    // connection) before the answer is sent; at once when that already happened. Never after
    // `send`. A client whose next request is already arriving is still there.
    void on_gone(std::function<void()> fn);

    // For middleware that looks at answers: a responder whose answer (also the 500 of one dropped
    // unused) passes through `transform` before it goes to `outer`; `on_gone` watches the client
    // of `outer`. `transform` runs once, on the thread that answers, and must not block.
    static Responder relay(Responder outer, std::function<Response(Response)> transform);

private:
    explicit Responder(std::shared_ptr<detail::Relay> relay);
    std::shared_ptr<detail::ReplySlot> slot_;
    std::shared_ptr<detail::Relay> relay_;
};

class Handler {
public:
    virtual ~Handler() = default;
    // Runs on the connection's event-loop thread as soon as the head is in; must not block.
    virtual Admission admit(const RequestHead& head) = 0;
    // Runs on an I/O thread with the request (its body read when admitted, or the reason it could
    // not be); must not block: blocking work belongs on the blocking pool.
    virtual void handle(Request request, Responder responder) = 0;
};

struct ServerOptions {
    std::size_t header_limit = 16 * 1024;
    // Single-threaded event loops that carry the connections; 0: one per processor the process
    // may run on.
    std::size_t event_loops = 0;
    // A request head, and then the body when it is read, must each arrive within this long;
    // otherwise the connection closes (after a 408 when part of a head came). Both time-outs
    // are kept to within an eighth of the shorter one.
    std::chrono::milliseconds read_timeout = std::chrono::seconds(30);
    // A keep-alive connection on which no next request starts within this long is closed.
    // Streamed answers are not idle.
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(75);
    // Connections open at once; one accepted beyond it is closed at once. 0: a share of the
    // process's descriptor limit, leaving room for files and processes.
    std::size_t max_connections = 0;
};

class EventLoops;

class Server {
public:
    // Binds and listens; nothing is accepted before `start`. Fails with the system's error.
    static Result<std::unique_ptr<Server>> bind(const SocketAddress& address, std::shared_ptr<Handler> handler,
                                                ServerOptions options = {});
    ~Server();  // closes everything at once
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    SocketAddress local_address() const;
    void start();
    // Stops accepting, ends streams, closes idle connections, lets requests in progress finish for
    // up to `grace`, then closes what is left; `done` runs (on an I/O thread) when no connection is
    // left. Thread-safe; only the first call counts.
    void stop(std::chrono::milliseconds grace, std::function<void()> done);

    struct Impl;

private:
    Server(std::unique_ptr<EventLoops> loops, std::shared_ptr<Impl> impl);
    std::unique_ptr<EventLoops> loops_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace base::http
