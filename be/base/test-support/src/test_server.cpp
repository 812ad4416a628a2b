/*
 * Runs an HTTP/1 server on a loopback address for tests: it records each request it has fully
 * read, asks the test's handler for a reply and sends that plainly or as a timed script of chunks.
 * start_at opens the listener, queues the accept loop and the lifetime timer, and only then starts
 * the one thread that runs them. Connections are coroutines on that thread, so handler calls do
 * not overlap and a blocking handler stalls them all. Test threads share only the recorded
 * requests and the connection count, under a mutex.
 */
#include "base/http/test_server.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <mutex>
#include <thread>

#include "base/async/use_tuple.hpp"
#include "base/http/listener.hpp"

namespace base::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using async::use_tuple;

namespace {

// 512 << 20 is 536,870,912 bytes (512 MiB); it replaces Beast's much smaller default limit, and a
// larger body fails the read.
constexpr std::uint64_t body_limit = 512ull << 20;

Request to_request(const beast::http::request_parser<beast::http::string_body>& parser) {
    const auto& msg = parser.get();
    Request out;
    out.head.method = std::string(msg.method_string());
    out.head.target = std::string(msg.target());
    out.head.version = msg.version();
    for (const auto& field : msg) out.head.headers.add(field.name_string(), std::string(field.value()));
    if (auto length = parser.content_length()) out.head.content_length = *length;
    out.head.chunked = parser.chunked();
    out.body = msg.body();
    return out;
}

// Looks only at the header, so it can be asked before the body arrives; the value is compared
// without regard to case.
bool expects_continue(const beast::http::request_parser<beast::http::string_body>& parser) {
    auto it = parser.get().find(beast::http::field::expect);
    return it != parser.get().end() && beast::iequals(it->value(), "100-continue");
}

}  // namespace

struct TestServer::Impl {
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer lifetime_timer{io};
    TestHandler handler;
    std::string address;
    std::uint16_t port = 0;
    std::thread thread;
    // Lets a test call stop() itself and the destructor call it again without a second join.
    std::once_flag stopped;

    // Guards requests and connections, which the server thread writes while test threads read
    // them.
    mutable std::mutex mutex;
    std::vector<Request> requests;
    std::size_t connections = 0;

    asio::awaitable<void> accept_loop() {
        for (;;) {
            auto [ec, socket] = co_await accept_on(acceptor, io.get_executor());
            // Any accept error ends the loop for good, as when the lifetime timer closes the
            // acceptor.
            if (ec) co_return;
            {
                std::lock_guard lock(mutex);
                ++connections;
            }
            asio::co_spawn(io, serve(std::move(socket)), asio::detached);
        }
    }

    asio::awaitable<void> serve(tcp::socket socket) {
        // Lives across requests, because a read may take in the first bytes of the next request on
        // the same connection.
        beast::flat_buffer buffer;
        for (;;) {
            // A Beast parser handles a single message, so each request gets a new one.
            beast::http::request_parser<beast::http::string_body> parser;
            parser.body_limit(body_limit);
            auto [head_ec, head_n] = co_await beast::http::async_read_header(socket, buffer, parser, use_tuple);
            if (head_ec) co_return;
            // Such a client may hold back its body until it sees the interim reply, so without
            // this both sides could wait for each other.
            if (expects_continue(parser)) {
                static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
                auto [ec, n] = co_await asio::async_write(socket, asio::buffer(go_on), use_tuple);
                if (ec) co_return;
            }
            auto [body_ec, body_n] = co_await beast::http::async_read(socket, buffer, parser, use_tuple);
            if (body_ec) co_return;

            Request request = to_request(parser);
            {
                std::lock_guard lock(mutex);
                // Recorded before the handler runs, so a test that has received the reply finds
                // its request in requests().
                requests.push_back(request);
            }
            TestReply reply;
            try {
                reply = handler(request);
            } catch (const std::exception& e) {
                reply = TestReply{.status = 500, .body = std::string("handler failed: ") + e.what()};
            }
            if (reply.delay.count() > 0) {
                // Suspends only this connection; the others go on being served meanwhile.
                asio::steady_timer timer(io, reply.delay);
                auto [ec] = co_await timer.async_wait(use_tuple);
                if (ec) co_return;
            }

            // hold_open with an empty script also goes this way: the client gets the head and then
            // no body bytes. The connection is not reused afterwards.
            if (!reply.script.empty() || reply.hold_open) {
                co_await play_script(socket, reply, parser.get().version());
                co_return;
            }
            beast::http::response<beast::http::string_body> response(static_cast<beast::http::status>(reply.status),
                                                                     parser.get().version());
            // insert keeps earlier fields of the same name, so repeated headers go out as separate
            // lines.
            for (const auto& [name, value] : reply.headers.entries()) response.insert(name, value);
            response.body() = std::move(reply.body);
            const bool keep_alive = parser.get().keep_alive() && !reply.close;
            response.keep_alive(keep_alive);
            // Without chunking, prepare_payload sets Content-Length from the body, so the body
            // must already be in place.
            if (reply.chunked)
                response.chunked(true);
            else
                response.prepare_payload();
            auto [write_ec, write_n] = co_await beast::http::async_write(socket, response, use_tuple);
            if (write_ec || !keep_alive) {
                boost::system::error_code ignored;
                socket.shutdown(tcp::socket::shutdown_send, ignored);
                co_return;
            }
        }
    }

    // A chunked body piece by piece; the connection closes at its end unless held open.
    asio::awaitable<void> play_script(tcp::socket& socket, const TestReply& reply, unsigned version) {
        beast::http::response<beast::http::empty_body> response(static_cast<beast::http::status>(reply.status),
                                                                version);
        for (const auto& [name, value] : reply.headers.entries()) response.insert(name, value);
        response.chunked(true);
        response.keep_alive(false);
        // The body type is empty so that Beast writes just the head; the pieces follow as
        // hand-made chunks.
        beast::http::response_serializer<beast::http::empty_body> serializer(response);
        auto [head_ec, head_n] = co_await beast::http::async_write_header(socket, serializer, use_tuple);
        if (head_ec) co_return;
        for (const auto& piece : reply.script) {
            if (piece.pause.count() > 0) {
                asio::steady_timer timer(io, piece.pause);
                auto [ec] = co_await timer.async_wait(use_tuple);
                if (ec) co_return;
            }
            // A zero-length chunk would end the body, so an empty piece serves only as a pause.
            if (piece.bytes.empty()) continue;
            auto [ec, n] =
                co_await asio::async_write(socket, beast::http::make_chunk(asio::buffer(piece.bytes)), use_tuple);
            if (ec) co_return;
        }
        // The last chunk is never sent here, so the client sees an unfinished body. Reading and
        // discarding is how the client's close is noticed.
        if (reply.hold_open) {
            char sink[512];
            for (;;) {
                auto [ec, n] = co_await socket.async_read_some(asio::buffer(sink), use_tuple);
                if (ec) co_return;
            }
        }
        auto [last_ec, last_n] = co_await asio::async_write(socket, beast::http::make_chunk_last(), use_tuple);
        if (last_ec) co_return;
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_send, ignored);
    }

    // io.stop() makes run() return even with connections pending, and the join then waits for the
    // thread to leave. It must not be called from the handler, since a thread cannot join itself.
    void stop() {
        std::call_once(stopped, [this] {
            io.stop();
            if (thread.joinable()) thread.join();
        });
    }
};

Result<std::unique_ptr<TestServer>> TestServer::start(TestHandler handler, std::chrono::seconds lifetime) {
    return start_at("127.0.0.1", std::move(handler), lifetime);
}

Result<std::unique_ptr<TestServer>> TestServer::start_at(std::string address, TestHandler handler,
                                                         std::chrono::seconds lifetime) {
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address_v4(address, ec);
    if (ec || !ip.is_loopback()) return err::fail("test server: not an IPv4 loopback address: " + address);
    auto impl = std::make_unique<Impl>();
    impl->handler = std::move(handler);
    impl->address = std::move(address);
    const tcp::endpoint endpoint(ip, 0);
    ec = listen_on(impl->acceptor, endpoint, asio::socket_base::max_listen_connections, false);
    if (ec) return err::fail("test server: cannot listen on " + impl->address + ": " + ec.message());
    // The endpoint asked for port 0, so the port the system chose is read back here.
    impl->port = impl->acceptor.local_endpoint().port();

    // The raw pointer stays good when the unique_ptr moves into the TestServer, as the Impl itself
    // stays where it is on the heap.
    Impl* self = impl.get();
    // Queued before the thread starts, because run() returns at once when it finds no work.
    asio::co_spawn(self->io, self->accept_loop(), asio::detached);
    self->lifetime_timer.expires_after(lifetime);
    self->lifetime_timer.async_wait([self](boost::system::error_code timer_ec) {
        if (timer_ec) return;
        boost::system::error_code ignored;
        self->acceptor.close(ignored);
        self->io.stop();
    });
    self->thread = std::thread([self] { self->io.run(); });
    return std::unique_ptr<TestServer>(new TestServer(std::move(impl)));
}

TestServer::TestServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TestServer::~TestServer() { stop(); }

std::uint16_t TestServer::port() const { return impl_->port; }

std::string TestServer::url(std::string_view target) const {
    return "http://" + impl_->address + ":" + std::to_string(impl_->port) + std::string(target);
}

// Returns a copy taken under the lock, so the caller's list does not change as more requests
// arrive.
std::vector<Request> TestServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::size_t TestServer::connection_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

void TestServer::stop() { impl_->stop(); }

}  // namespace base::http
