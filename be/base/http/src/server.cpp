/*
 * Serves HTTP/1.1 on a set of single-threaded event loops. `accept_loop` hands sockets to the
 * loops in turn; `Connection::run` then reads a head, has the handler admit it, reads the body,
 * calls `handle` and writes the answer, until the connection is not kept. Handlers may answer from
 * another thread: a `Responder` leads to a `ReplySlot`, and from there a locked link leads to the
 * connection's channel. Stopping goes from `Impl::stop` to `on_stop` on the live connections and,
 * after the grace time, to `force_close`. `Impl::lock` guards what the loops share.
 */
#include "base/http/server.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "base/async/processors.hpp"
#include "base/async/use_tuple.hpp"
#include "base/err/os_error.hpp"
#include "base/http/listener.hpp"
#include "base/log/log.hpp"
#include "request_head.hpp"

namespace base::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using async::use_tuple;
using boost::system::error_code;

namespace {

// The piece in which a file body is read and written.
constexpr std::uint64_t kFilePiece = 64 * 1024;

using ReplyChannel = asio::experimental::concurrent_channel<void(error_code, Response)>;

// What wakes `write_stream`. `Piece` and `Tick` carry text to send, `End` and `Stop` finish the
// body properly, and `Gone` ends it without a last chunk.
struct StreamEvent {
    enum class Kind { Piece, End, Tick, Gone, Stop };
    Kind kind;
    std::string text;
};
using StreamChannel = asio::experimental::concurrent_channel<void(error_code, StreamEvent)>;

}  // namespace

namespace detail {

// A loop's channel that other threads send to. Its loop cuts it before the scope that reads the
// channel ends; a send holds the lock throughout, so none reaches a channel whose loop is gone.
template <class Channel>
class ChannelLink {
public:
    explicit ChannelLink(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

    template <class Value>
    void send(Value value) {
        // `try_send` does not wait, so the lock is held briefly. A value that finds the channel
        // full or closed is dropped.
        std::lock_guard guard(lock_);
        if (channel_) channel_->try_send(error_code{}, std::move(value));
    }
    void cut() {
        std::lock_guard guard(lock_);
        channel_.reset();
    }

private:
    std::mutex lock_;
    std::shared_ptr<Channel> channel_;
};

// Holds a link open while its scope on the loop runs and cuts it when the scope ends, however it
// ends (a coroutine frame dropped with its loop included).
template <class Channel>
class OpenLink {
public:
    explicit OpenLink(std::shared_ptr<Channel> channel)
        : link_(std::make_shared<ChannelLink<Channel>>(std::move(channel))) {}
    ~OpenLink() { link_->cut(); }
    OpenLink(const OpenLink&) = delete;
    OpenLink& operator=(const OpenLink&) = delete;

    const std::shared_ptr<ChannelLink<Channel>>& link() const { return link_; }

private:
    std::shared_ptr<ChannelLink<Channel>> link_;
};

// Where a handler's answer lands: kept aside while the handler call is still on the stack, else
// handed to the waiting connection through its channel.
struct ReplySlot {
    // `run` creates one per request. The handler's thread and the connection's loop both use it,
    // and `lock` guards the fields other than `link`, which has a lock of its own.
    explicit ReplySlot(std::shared_ptr<ChannelLink<ReplyChannel>> to) : link(std::move(to)) {}

    std::mutex lock;
    // True until `run` clears it after `handle` has returned. An answer given before that needs no
    // trip through the channel.
    bool inline_phase = true;
    bool sent = false;
    std::optional<Response> early;
    // Cut once the connection stops waiting, so a responder kept longer holds no channel.
    std::shared_ptr<ChannelLink<ReplyChannel>> link;
    bool gone = false;
    std::function<void()> gone_watch;

    void deliver(Response r) {
        // Declared before the guard and so destroyed after it: whatever the callback holds may
        // call back into this slot when it is released.
        std::function<void()> unwatched;  // released after the lock
        std::unique_lock guard(lock);
        // The first answer wins. This is what lets the destructor of `Responder` send a 500
        // without checking whether an answer went out.
        if (sent) return;
        sent = true;
        unwatched = std::move(gone_watch);
        gone_watch = nullptr;
        if (inline_phase) {
            early = std::move(r);
            return;
        }
        guard.unlock();
        link->send(std::move(r));
    }

    // Keeps one callback, a later one replacing it. If the peer has already gone, `fn` runs at
    // once on the caller's thread, outside the lock, so it may send an answer itself. After an
    // answer it is discarded unrun.
    void watch_gone(std::function<void()> fn) {
        std::unique_lock guard(lock);
        if (sent) return;
        if (!gone) {
            gone_watch = std::move(fn);
            return;
        }
        guard.unlock();
        fn();
    }

    // Runs the callback at most once, on the connection's loop. It does not count as an answer:
    // `run` keeps waiting until something is delivered or the connection is forced closed.
    void mark_gone() {
        std::unique_lock guard(lock);
        if (sent || gone) return;
        gone = true;
        auto fn = std::move(gone_watch);
        gone_watch = nullptr;
        guard.unlock();
        if (fn) fn();
    }
};

}  // namespace detail

namespace detail {

// Passes one answer on to `outer` after changing it. The transform runs on the thread that
// answers.
struct Relay {
    Relay(Responder o, std::function<Response(Response)> t) : outer(std::move(o)), transform(std::move(t)) {}

    Responder outer;
    std::function<Response(Response)> transform;
    std::atomic<bool> answered{false};

    void answer(Response r) {
        // The atomic exchange lets one of several racing answers through, so the transform runs at
        // most once.
        if (answered.exchange(true, std::memory_order_acq_rel)) return;
        outer.send(transform(std::move(r)));
    }
};

}  // namespace detail

Responder::Responder(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
Responder::Responder(std::shared_ptr<detail::Relay> relay) : relay_(std::move(relay)) {}
Responder::Responder(Responder&&) noexcept = default;
// The responder being overwritten still owes an answer, so it gives a 500 first; if one was
// already sent, the slot or relay ignores this.
Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        if (slot_) slot_->deliver(Response::empty(500));
        if (relay_) relay_->answer(Response::empty(500));
        slot_ = std::move(other.slot_);
        relay_ = std::move(other.relay_);
    }
    return *this;
}
// A handler that drops its responder unanswered still produces a 500, so the client is not left
// waiting. A moved-from responder holds neither pointer and sends nothing.
Responder::~Responder() {
    if (slot_) slot_->deliver(Response::empty(500));
    if (relay_) relay_->answer(Response::empty(500));
}
Responder Responder::relay(Responder outer, std::function<Response(Response)> transform) {
    return Responder(std::make_shared<detail::Relay>(std::move(outer), std::move(transform)));
}
// Sending leaves the responder's members as they are (the slot and the relay answer once on their
// own), so a send on one thread may meet an `on_gone` on another: a handler that hands its
// responder to a task watches the client after the task has started, and the task may answer first.
void Responder::send(Response response) {
    if (relay_)
        relay_->answer(std::move(response));
    else if (slot_)
        slot_->deliver(std::move(response));
}
void Responder::on_gone(std::function<void()> fn) {
    // The callback travels through the relays to the slot at the far end, which is the one that
    // hears of the peer leaving.
    if (relay_) relay_->outer.on_gone(std::move(fn));
    if (slot_) slot_->watch_gone(std::move(fn));
}

class Connection;

// Single-threaded event loops, one thread each; a connection lives on one loop for its whole life,
// so its work needs no locking and no cross-thread wake-ups.
class EventLoops {
public:
    // `count` must be at least 1, since `first` takes the front context and `next` divides by
    // their number. The work guards keep `run` from returning while a loop has nothing to do.
    explicit EventLoops(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            contexts_.push_back(std::make_unique<asio::io_context>());
            guards_.emplace_back(asio::make_work_guard(*contexts_.back()));
        }
        for (auto& c : contexts_) threads_.emplace_back([ctx = c.get()] { ctx->run(); });
    }
    ~EventLoops() { shut_down(); }

    asio::io_context::executor_type first() { return contexts_.front()->get_executor(); }
    asio::io_context::executor_type next() {
        // With 3 loops the counter values 0, 1, 2, 3 pick loops 0, 1, 2, 0. Relaxed order is
        // enough, as nothing else depends on the counter.
        return contexts_[next_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()]->get_executor();
    }
    // Stops every loop and joins its thread; pending work is dropped with the contexts.
    void shut_down() {
        // May be called twice, as the destructor does after an explicit call: joined threads are
        // skipped. It must not run on a loop's own thread, which cannot join itself.
        guards_.clear();
        for (auto& c : contexts_) c->stop();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

private:
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> next_{0};
};

struct Server::Impl : std::enable_shared_from_this<Server::Impl> {
    Impl(EventLoops& loops, std::shared_ptr<Handler> h, ServerOptions o)
        : loops(loops), acceptor(std::in_place, loops.first()), handler(std::move(h)), options(o) {}

    // Owned by `Server`, which therefore lets this object go before the loops.
    EventLoops& loops;
    std::optional<tcp::acceptor> acceptor;  // reset before the loops go
    std::shared_ptr<Handler> handler;
    ServerOptions options;
    SocketAddress local;

    // Guards the connection map and the stop state below. `~Connection` takes it through `remove`,
    // so the last reference to a connection must not be dropped while it is held.
    std::mutex lock;
    // Weak, so the map keeps no connection alive; the raw pointer is the key under which
    // `~Connection` removes itself.
    std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;
    bool stopping = false;
    std::function<void()> on_done;
    std::unique_ptr<asio::steady_timer> grace_timer;
    bool accepting = false;
    bool closed = false;  // the loops are gone: nothing may be posted any more
    // Signalled when the last connection is removed and when the accept loop ends; `~Server` waits
    // for both.
    std::condition_variable idle;

    asio::awaitable<void> accept_loop();
    void add(const std::shared_ptr<Connection>& c);
    void remove(Connection* c);
    // Needs the lock held through `guard` and may return with it released.
    void finish_if_empty(std::unique_lock<std::mutex>& guard);
    void stop(std::chrono::milliseconds grace, std::function<void()> done);
    void force_close_all();
    // Strong references to the connections still alive; called with `lock` held.
    std::vector<std::shared_ptr<Connection>> live_connections();
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // Capacity 1 is enough, because a slot lets a single answer through.
    Connection(tcp::socket s, std::shared_ptr<Server::Impl> server)
        : socket_(std::move(s)),
          server_(std::move(server)),
          replies_(std::make_shared<ReplyChannel>(socket_.get_executor(), 1)),
          deadline_timer_(socket_.get_executor()) {}
    ~Connection() { server_->remove(this); }

    // Serves requests until the connection ends; `self` keeps it alive meanwhile.
    static asio::awaitable<void> serve(std::shared_ptr<Connection> self) { co_await self->run(); }
    tcp::socket::executor_type socket_executor() { return socket_.get_executor(); }
    // Both run on the connection's strand.
    void on_stop();
    void force_close();

private:
    // Read by `on_stop` to decide how to end: `Idle` covers waiting for and reading a head, `Busy`
    // lasts from a complete head to the written answer.
    enum class State { Idle, Busy, Streaming };

    asio::awaitable<void> run();

    asio::awaitable<bool> write_response(bool head_only, Response& resp, bool keep);
    asio::awaitable<void> write_stream(bool head_only, Response& resp);
    asio::awaitable<bool> write_file(bool head_only, const Response& resp, bool keep, std::uint64_t size);
    asio::awaitable<bool> write_pieces(bool head_only, const Response& resp, bool keep);
    asio::awaitable<bool> write_sized_head(const Response& resp, bool keep, std::uint64_t size);
    asio::awaitable<void> watch_for_close(std::shared_ptr<StreamChannel> events);
    // While a handler works on the answer: tells its slot when the peer closes the connection.
    asio::awaitable<void> watch_while_waiting(std::shared_ptr<detail::ReplySlot> slot, std::shared_ptr<bool> waiting);
    asio::awaitable<void> keep_alive_ticks(std::shared_ptr<StreamChannel> events, std::chrono::milliseconds every,
                                           std::string text);
    // Ends the socket's pending operations when `limit` passes (checked every eighth of the
    // shorter time-out, so an operation costs no timer call); `disarm` once they are done.
    void arm(std::chrono::milliseconds limit);
    // The largest time point stands for no limit, so the periodic check finds nothing due.
    void disarm() { deadline_ = std::chrono::steady_clock::time_point::max(); }
    void watch_deadline();
    // Answers a head that is not served and closes the connection.
    asio::awaitable<void> refuse_head(bool head_only, unsigned status, std::string_view reason);
    void close_socket() {
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }
    // Ends the sending side and reads what the peer still sends for a moment before closing:
    // closing with unread input would reset the connection and could destroy the answer on its
    // way to the peer.
    asio::awaitable<void> lingering_close();

    tcp::socket socket_;
    std::shared_ptr<Server::Impl> server_;
    // Lives across requests, since a read may take in the start of the next one.
    beast::flat_buffer buffer_;
    std::shared_ptr<ReplyChannel> replies_;
    std::shared_ptr<StreamChannel> events_;
    std::shared_ptr<detail::ReplySlot> pending_;  // the slot whose answer is awaited
    std::unique_ptr<asio::steady_timer> tick_timer_;
    asio::steady_timer deadline_timer_;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    bool watching_ = false;
    // Tells a deadline's cancellation from other errors, which look alike to the cancelled
    // operation.
    bool timed_out_ = false;
    State state_ = State::Idle;
    bool stopping_ = false;
    bool forced_ = false;
    bool stream_ended_ = false;
};

namespace {

template <class Message>
void copy_headers(Message& msg, const Headers& headers) {
    // `insert` keeps repeated names, which `set` would collapse; several Set-Cookie fields have to
    // stay separate.
    for (const auto& [name, value] : headers.entries()) msg.insert(name, value);
}

}  // namespace

void Connection::arm(std::chrono::milliseconds limit) {
    timed_out_ = false;
    deadline_ = std::chrono::steady_clock::now() + limit;
    // One check loop serves the whole connection: arming again just moves `deadline_`.
    if (!watching_) watch_deadline();
}

void Connection::watch_deadline() {
    const auto& o = server_->options;
    watching_ = true;
    // With time-outs of 30000 and 60000 ms the check runs every 3750 ms, so a 30 s limit takes
    // effect up to about 3.75 s late. A time-out below 8 ms divides to 0 and is raised to 1 ms.
    deadline_timer_.expires_after(std::max(std::chrono::milliseconds(1), std::min(o.read_timeout, o.idle_timeout) / 8));
    // Weak: the watch ends with the connection.
    deadline_timer_.async_wait([weak = weak_from_this()](error_code ec) {
        auto self = weak.lock();
        if (!self || ec) return;
        if (std::chrono::steady_clock::now() >= self->deadline_) {
            // Disarmed first, so one missed deadline cancels the socket once and not at each later
            // check.
            self->disarm();
            self->timed_out_ = true;
            error_code ignored;
            self->socket_.cancel(ignored);
        }
        self->watch_deadline();
    });
}

asio::awaitable<void> Connection::refuse_head(bool head_only, unsigned status, std::string_view reason) {
    Response r = Response::text(status, std::string(reason));
    if (co_await write_response(head_only, r, false)) co_await lingering_close();
}

// Requests are handled strictly one after another, so answers keep the order of the requests.
// Leaving the loop by any `break` closes the socket.
asio::awaitable<void> Connection::run() {
    const ServerOptions& options = server_->options;
    for (bool first = true;; first = false) {
        state_ = State::Idle;
        if (stopping_) break;
        // Bytes left in the buffer are the start of the next request. Waiting for the socket then
        // could stall, as the peer may have nothing more to send. The first request gets no idle
        // wait, just the read time-out below.
        if (!first && buffer_.size() == 0) {
            // Between requests: the next one has `idle_timeout` to start.
            arm(options.idle_timeout);
            auto [wec] = co_await socket_.async_wait(tcp::socket::wait_read, use_tuple);
            disarm();
            if (wec) break;
        }
        bhttp::request_parser<bhttp::empty_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(options.header_limit));
        parser.body_limit(boost::none);  // the handler sets the limit once it has seen the head
        arm(options.read_timeout);
        auto [ec, n] = co_await bhttp::async_read_header(socket_, buffer_, parser, use_tuple);
        disarm();
        if (ec && timed_out_) {
            // A peer that sent nothing is closed without an answer; one that sent part of a head
            // is told why.
            if (buffer_.size() > 0)
                co_await refuse_head(false, 408, "Request Timeout: the request head did not arrive in time");
            break;
        }
        if (ec) {
            // These codes mean that the peer left or the socket was cancelled, so there is nobody
            // to answer. Other errors, such as a malformed head or one over the limit, get a bare
            // 400.
            if (ec != bhttp::error::end_of_stream && ec != asio::error::eof && ec != asio::error::operation_aborted &&
                ec != asio::error::connection_reset && socket_.is_open()) {
                bhttp::response<bhttp::empty_body> bad{bhttp::status::bad_request, 11};
                bad.keep_alive(false);
                bad.content_length(0);
                co_await bhttp::async_write(socket_, bad, use_tuple);
            }
            break;
        }
        state_ = State::Busy;
        Request req;
        req.head = head_of(parser);
        const RequestHead& head = req.head;
        const bool head_only = head.method == "HEAD";
        // Taken now, because the parser may be moved into the body parser below.
        bool keep = parser.get().keep_alive();
        // Decided before the handler sees anything: if the body's end is in doubt, the start of
        // the next request is too.
        if (auto why = ambiguous_head(head)) {
            co_await refuse_head(head_only, 400, std::string("Bad Request: ") + std::string(*why));
            break;
        }

        Admission admission;
        try {
            admission = server_->handler->admit(head);
        } catch (...) {
            admission = Admission::refuse(Response::empty(500));
        }

        Response resp;
        if (admission.kind == Admission::Kind::Refuse) {
            resp = std::move(admission.refusal);
            if (head.has_body()) keep = false;  // the unread body would be taken for the next request
        } else {
            req.context = admission.context;
            if (head.has_body()) {
                // A declared length over the limit is not read at all. The handler is still
                // called, with `body_error` set, so it can word the answer; the connection then
                // closes because the body is still unread.
                if (head.content_length && *head.content_length > admission.limit) {
                    req.body_error = BodyError::TooLarge;
                    keep = false;
                } else {
                    // The client may be holding the body back until it sees this line. It is sent
                    // after admission and the length check, so a refused body need not be sent.
                    if (head.expect_continue) {
                        static constexpr std::string_view cont = "HTTP/1.1 100 Continue\r\n\r\n";
                        auto [wec, wn] = co_await asio::async_write(socket_, asio::buffer(cont), use_tuple);
                        if (wec) break;
                    }
                    // Takes over the head already parsed and goes on with the same message. Beast
                    // permits this change of body type while no body byte has been parsed.
                    bhttp::request_parser<bhttp::string_body> body_parser(std::move(parser));
                    // Also stops a chunked body, which declares no length: reading ends with
                    // `body_limit` once the limit is passed.
                    body_parser.body_limit(admission.limit);
                    // One deadline covers the whole body; arriving pieces do not extend it.
                    arm(options.read_timeout);
                    auto [rec, rn] = co_await bhttp::async_read(socket_, buffer_, body_parser, use_tuple);
                    disarm();
                    if (rec && timed_out_) {
                        co_await refuse_head(head_only, 408,
                                             "Request Timeout: the request body did not arrive in time");
                        break;
                    } else if (rec == bhttp::error::body_limit) {
                        req.body_error = BodyError::TooLarge;
                        keep = false;
                    } else if (rec == asio::error::eof || rec == bhttp::error::end_of_stream ||
                               rec == asio::error::connection_reset || rec == asio::error::operation_aborted) {
                        // The peer has gone or the socket was closed, so the handler is not
                        // called.
                        break;
                    } else if (rec) {
                        // A body that cannot be parsed, such as a bad chunk header, is left for
                        // the handler to answer, with the parser's text.
                        req.body_error = BodyError::Other;
                        req.body_error_text = rec.message();
                        keep = false;
                    } else {
                        req.body = std::move(body_parser.get().body());
                    }
                }
            }
            // Cuts the link when this block ends, so a responder kept longer cannot put a late
            // answer into the channel for the next request.
            detail::OpenLink reply_link(replies_);
            auto slot = std::make_shared<detail::ReplySlot>(reply_link.link());
            try {
                server_->handler->handle(std::move(req), Responder(slot));
            } catch (...) {
                // Has no effect if the handler had answered before it threw.
                slot->deliver(Response::empty(500));
            }
            std::optional<Response> early;
            {
                // Clearing the flag and taking the early answer under one lock leaves no gap: an
                // answer is either here now or will come through the channel.
                std::lock_guard guard(slot->lock);
                slot->inline_phase = false;
                early = std::move(slot->early);
            }
            if (early) {
                resp = std::move(*early);
            } else if (forced_) {
                break;
            } else {
                // Lets `force_close` tell the slot that the client has gone.
                pending_ = slot;
                // A flag of its own for each request: a watch that resumes late sees that its wait
                // is over and does not report the client as gone.
                auto waiting = std::make_shared<bool>(true);
                asio::co_spawn(socket_.get_executor(), watch_while_waiting(slot, waiting), asio::detached);
                auto [cec, answer] = co_await replies_->async_receive(use_tuple);
                *waiting = false;
                pending_.reset();
                error_code ignored;
                socket_.cancel(ignored);  // ends the watch
                // The receive fails when `force_close` has closed the channel.
                if (cec) break;
                resp = std::move(answer);
            }
        }

        // A stream is sent with keep-alive off, so the connection ends after it.
        if (resp.stream) {
            co_await write_stream(head_only, resp);
            break;
        }
        // Keeping the connection takes the client's wish, the response's consent and a server that
        // is not stopping. Evaluated after the handler, since a stop may have come in while it
        // worked.
        keep = keep && !resp.close && !stopping_;
        if (!co_await write_response(head_only, resp, keep)) break;
        if (!keep) {
            co_await lingering_close();
            break;
        }
    }
    close_socket();
}

asio::awaitable<void> Connection::lingering_close() {
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    if (ec || forced_) co_return;
    asio::steady_timer limit(socket_.get_executor(), std::chrono::milliseconds(500));
    // The captured `self` keeps the connection alive until the timer's handler has run, even when
    // the timer is cancelled.
    limit.async_wait([this, self = shared_from_this()](error_code e) {
        if (!e) {
            error_code ignored;
            socket_.cancel(ignored);
        }
    });
    char sink[4096];
    // What is read is thrown away. The loop ends when the peer closes or the 500 ms timer cancels
    // the read.
    for (;;) {
        auto [rec, n] = co_await socket_.async_read_some(asio::buffer(sink), use_tuple);
        if (rec) break;
    }
    limit.cancel();
}

// Picks the first form that is present: file, pieces, shared bytes, then the response's own body.
// Returns false when the socket failed or the body could not be sent whole, and the caller then
// closes without lingering.
asio::awaitable<bool> Connection::write_response(bool head_only, Response& resp, bool keep) {
    if (resp.file) {
        struct stat st{};
        // Checked on the open descriptor, so the answer is about the file that will be read. A
        // directory, for example, becomes a 500 that keeps the other headers and goes out through
        // the plain body path below.
        if (::fstat(resp.file->get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            Response failed = Response::text(500, "file could not be opened");
            failed.headers = resp.headers;
            failed.headers.set("content-type", "text/plain; charset=utf-8");
            resp = std::move(failed);
        } else {
            co_return co_await write_file(head_only, resp, keep, static_cast<std::uint64_t>(st.st_size));
        }
    }
    if (!resp.pieces.empty()) co_return co_await write_pieces(head_only, resp, keep);
    if (resp.shared_body && !head_only) {
        // The head and the shared bytes in one gathered write.
        bhttp::response<bhttp::span_body<const char>> res{static_cast<bhttp::status>(resp.status), 11};
        copy_headers(res, resp.headers);
        res.body() = {resp.shared_body->data(), resp.shared_body->size()};
        res.prepare_payload();
        res.keep_alive(keep);
        auto [ec, n] = co_await bhttp::async_write(socket_, res, use_tuple);
        co_return !ec;
    }
    if (head_only) {
        bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(resp.status), 11};
        copy_headers(res, resp.headers);
        // A HEAD answer states the length that the body would have had, without sending it.
        res.content_length(resp.shared_body ? resp.shared_body->size() : resp.body.size());
        res.keep_alive(keep);
        auto [ec, n] = co_await bhttp::async_write(socket_, res, use_tuple);
        co_return !ec;
    }
    bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(resp.status), 11};
    copy_headers(res, resp.headers);
    res.body() = std::move(resp.body);
    res.prepare_payload();
    res.keep_alive(keep);
    auto [ec, n] = co_await bhttp::async_write(socket_, res, use_tuple);
    co_return !ec;
}

// The head with the pieces' total length, then the pieces in one gathered write.
asio::awaitable<bool> Connection::write_pieces(bool head_only, const Response& resp, bool keep) {
    // The buffers point into `resp.pieces`, which must stay unchanged until the write is done.
    // Pieces of 10, 0 and 5 bytes give a Content-Length of 15.
    std::uint64_t size = 0;
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(resp.pieces.size());
    for (const auto& piece : resp.pieces) {
        size += piece.size();
        buffers.push_back(asio::buffer(piece));
    }
    if (!co_await write_sized_head(resp, keep, size)) co_return false;
    if (head_only) co_return true;
    auto [ec, written] = co_await asio::async_write(socket_, buffers, use_tuple);
    co_return !ec;
}

// The status and headers of `resp` with a Content-Length of `size`, for a body sent after them.
asio::awaitable<bool> Connection::write_sized_head(const Response& resp, bool keep, std::uint64_t size) {
    bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(resp.status), 11};
    copy_headers(res, resp.headers);
    // Set after the headers are copied, so it replaces a Content-Length that the response brought
    // along.
    res.content_length(size);
    res.keep_alive(keep);
    auto [ec, n] = co_await bhttp::async_write(socket_, res, use_tuple);
    co_return !ec;
}

// The head with the file's length, then its bytes in pieces of kFilePiece read at their offset
// (a file that shrinks meanwhile ends the connection short of the length, as the client sees).
asio::awaitable<bool> Connection::write_file(bool head_only, const Response& resp, bool keep, std::uint64_t size) {
    if (!co_await write_sized_head(resp, keep, size)) co_return false;
    if (head_only) co_return true;
    // A file of 150000 bytes goes out as 65536, 65536 and 18928. An empty file needs no piece, and
    // the loop does not run.
    std::vector<char> piece(std::min<std::uint64_t>(size, kFilePiece));
    for (std::uint64_t offset = 0; offset < size;) {
        // `pread` leaves the descriptor's own position alone, so the start of the file is sent
        // whatever was read through it before.
        const ssize_t n = ::pread(resp.file->get(), piece.data(), std::min<std::uint64_t>(piece.size(), size - offset),
                                  static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // The promised length can no longer be met, so the caller must close the connection;
        // another answer would be taken for the rest of this file.
        if (n <= 0) co_return false;
        auto [ec, written] = co_await asio::async_write(socket_, asio::buffer(piece.data(), n), use_tuple);
        if (ec) co_return false;
        // Advances by what was read, so a short read just leads to another round.
        offset += static_cast<std::uint64_t>(n);
    }
    co_return true;
}

asio::awaitable<void> Connection::write_stream(bool head_only, Response& resp) {
    StreamBody stream = std::move(*resp.stream);
    bhttp::response<bhttp::empty_body> res{static_cast<bhttp::status>(resp.status), 11};
    copy_headers(res, resp.headers);
    // The length is not known in advance, so the body goes in chunks and its end is marked by the
    // last one.
    res.chunked(true);
    res.keep_alive(false);
    bhttp::response_serializer<bhttp::empty_body> serializer{res};
    auto [hec, hn] = co_await bhttp::async_write_header(socket_, serializer, use_tuple);
    if (hec || head_only || !stream.source) {
        // The source is told even though it was never asked for a piece, so it can let go of its
        // work.
        if (stream.source) stream.source->cancel();
        co_return;
    }

    state_ = State::Streaming;
    events_ = std::make_shared<StreamChannel>(socket_.get_executor(), 8);
    auto events = events_;
    auto self = shared_from_this();
    asio::co_spawn(socket_.get_executor(), watch_for_close(events), asio::detached);
    if (stream.keep_alive_interval.count() > 0) {
        tick_timer_ = std::make_unique<asio::steady_timer>(socket_.get_executor());
        asio::co_spawn(socket_.get_executor(),
                       keep_alive_ticks(events, stream.keep_alive_interval, stream.keep_alive_text), asio::detached);
    }
    // A stop that came while the handler was working found no event channel to write to and just
    // set the flag, so it is raised here.
    if (stopping_) events->try_send(error_code{}, StreamEvent{StreamEvent::Kind::Stop, {}});

    // Cut when this coroutine ends, so a callback that the source still holds sends to nothing.
    detail::OpenLink pieces(events);
    // One piece is asked for at a time, the next after the last has been written, so a slow client
    // slows the source down instead of filling the channel.
    auto ask = [&] {
        stream.source->next([link = pieces.link()](std::optional<std::string> piece) {
            if (piece)
                link->send(StreamEvent{StreamEvent::Kind::Piece, std::move(*piece)});
            else
                link->send(StreamEvent{StreamEvent::Kind::End, {}});
        });
    };
    ask();
    bool finish_body = false;
    for (;;) {
        auto [ec, ev] = co_await events->async_receive(use_tuple);
        if (ec) break;
        if (ev.kind == StreamEvent::Kind::Piece || ev.kind == StreamEvent::Kind::Tick) {
            // An empty piece must not be written, because a chunk of length zero marks the end of
            // the body.
            if (!ev.text.empty()) {
                auto [wec, wn] =
                    co_await asio::async_write(socket_, bhttp::make_chunk(asio::buffer(ev.text)), use_tuple);
                if (wec) break;
            }
            // Restarts the keep-alive interval, so ticks come after a silence and not between busy
            // writes.
            if (tick_timer_) tick_timer_->cancel();
            // A tick asks for nothing, as the earlier request for a piece is still open.
            if (ev.kind == StreamEvent::Kind::Piece) ask();
            continue;
        }
        finish_body = ev.kind != StreamEvent::Kind::Gone;
        break;
    }
    // Set before the timer is cancelled and the socket closed, so the two helper coroutines see it
    // when they wake and stop.
    stream_ended_ = true;
    if (tick_timer_) tick_timer_->cancel();
    stream.source->cancel();
    if (finish_body) co_await asio::async_write(socket_, bhttp::make_chunk_last(), use_tuple);
    events_.reset();
}

asio::awaitable<void> Connection::watch_for_close(std::shared_ptr<StreamChannel> events) {
    auto self = shared_from_this();
    char byte;
    // Any outcome ends the stream: the peer's close, an error, or a byte sent by the peer.
    co_await socket_.async_read_some(asio::buffer(&byte, 1), use_tuple);
    if (!stream_ended_) events->try_send(error_code{}, StreamEvent{StreamEvent::Kind::Gone, {}});
}

asio::awaitable<void> Connection::watch_while_waiting(std::shared_ptr<detail::ReplySlot> slot,
                                                      std::shared_ptr<bool> waiting) {
    auto self = shared_from_this();
    // Waits for readability without taking any bytes, so a following request stays in the socket
    // for `run`.
    auto [ec] = co_await socket_.async_wait(tcp::socket::wait_read, use_tuple);
    // Tested first, since `run` clears the flag and then cancels this wait, which would otherwise
    // look like a broken connection.
    if (!*waiting) co_return;
    error_code aec;
    // Readable with bytes pending: the next request is on its way. Readable with none: closed.
    if (!ec && socket_.available(aec) > 0 && !aec) co_return;
    slot->mark_gone();
}

asio::awaitable<void> Connection::keep_alive_ticks(std::shared_ptr<StreamChannel> events,
                                                   std::chrono::milliseconds every, std::string text) {
    auto self = shared_from_this();
    while (!stream_ended_) {
        tick_timer_->expires_after(every);
        auto [ec] = co_await tick_timer_->async_wait(use_tuple);
        if (stream_ended_) break;
        // Cancelled by a write in `write_stream`: the interval starts anew.
        if (ec == asio::error::operation_aborted) continue;
        events->try_send(error_code{}, StreamEvent{StreamEvent::Kind::Tick, text});
    }
}

// A busy connection needs nothing more than the flag, which `run` reads before it decides on
// keep-alive. An idle one is closed at once, and a stream is asked to finish its body.
void Connection::on_stop() {
    stopping_ = true;
    error_code ec;
    // Idle means nothing has arrived; a request already on its way is still answered.
    if (state_ == State::Idle && buffer_.size() == 0 && socket_.available(ec) == 0)
        close_socket();
    else if (state_ == State::Streaming && events_)
        events_->try_send(error_code{}, StreamEvent{StreamEvent::Kind::Stop, {}});
}

void Connection::force_close() {
    // Set before the socket closes, so `run` does not linger or start waiting for an answer.
    forced_ = true;
    close_socket();
    replies_->close();  // a handler still working will find nobody waiting
    replies_->cancel();
    if (events_) events_->try_send(error_code{}, StreamEvent{StreamEvent::Kind::Gone, {}});
    // Gives a handler that is still working the chance to give up.
    if (pending_) pending_->mark_gone();
}

asio::awaitable<void> Server::Impl::accept_loop() {
    auto self = shared_from_this();
    // A destructor does the reporting, so `~Server` is woken however the coroutine ends, also when
    // its frame is dropped.
    struct Accepting {
        Impl& impl;
        ~Accepting() {
            std::lock_guard guard(impl.lock);
            impl.accepting = false;
            impl.idle.notify_all();
        }
    } accepting_guard{*this};
    for (;;) {
        auto [ec, socket] = co_await accept_on(*acceptor, loops.next());
        if (ec) {
            if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
            // Out of descriptors and the like: wait a moment rather than spin.
            asio::steady_timer pause(acceptor->get_executor(), std::chrono::milliseconds(50));
            co_await pause.async_wait(use_tuple);
            continue;
        }
        error_code ignored;
        bool full = false;
        {
            std::lock_guard guard(lock);
            full = connections.size() >= options.max_connections;
        }
        // Over the cap the client is accepted and closed at once, without an answer, so that it
        // does not stay in the listen queue.
        if (full) {
            socket.close(ignored);
            continue;
        }
        socket.set_option(tcp::no_delay(true), ignored);
        auto conn = std::make_shared<Connection>(std::move(socket), self);
        // Registered before it is served, so a stop can reach it from the start.
        add(conn);
        asio::co_spawn(conn->socket_executor(), Connection::serve(conn), asio::detached);
    }
}

void Server::Impl::add(const std::shared_ptr<Connection>& c) {
    bool late = false;
    {
        std::lock_guard guard(lock);
        connections.emplace(c.get(), c);
        // Read under the same lock as the insertion: `stop` either finds this connection in the
        // map or has already set the flag, in which case the connection is told here.
        late = stopping;
    }
    if (late) asio::post(c->socket_executor(), [c] { c->on_stop(); });
}

void Server::Impl::remove(Connection* c) {
    std::unique_lock guard(lock);
    connections.erase(c);
    finish_if_empty(guard);
}

void Server::Impl::finish_if_empty(std::unique_lock<std::mutex>& guard) {
    if (connections.empty()) idle.notify_all();
    // Goes on only if a stop is under way, the last connection has gone and `done` is still to be
    // called. Once `closed` is set nothing may be posted, as the loops are ending.
    if (closed || !stopping || !connections.empty() || !on_done) return;
    auto done = std::move(on_done);
    // A moved-from function has no defined state, so it is cleared by hand; the test above uses it
    // to call `done` once.
    on_done = nullptr;
    if (grace_timer) grace_timer->cancel();
    guard.unlock();
    asio::post(loops.first(), std::move(done));
}

void Server::Impl::stop(std::chrono::milliseconds grace, std::function<void()> done) {
    std::vector<std::shared_ptr<Connection>> live;  // released after the lock
    std::unique_lock guard(lock);
    // The first call counts. A later one returns at once, and its `done` is not called.
    if (stopping) return;
    stopping = true;
    // An empty function stands in for none, because `finish_if_empty` takes a null one to mean
    // that the end was already reported.
    on_done = done ? std::move(done) : [] {};
    // Closed on its own loop, where the accept loop uses it.
    asio::post(acceptor->get_executor(), [self = shared_from_this()] {
        error_code ignored;
        self->acceptor->close(ignored);
    });
    live = live_connections();
    grace_timer = std::make_unique<asio::steady_timer>(loops.first(), grace);
    grace_timer->async_wait([self = shared_from_this()](error_code ec) {
        if (!ec) self->force_close_all();
    });
    // With no connection alive there is nothing to wait for, and `done` is posted straight away.
    finish_if_empty(guard);
    for (auto& c : live) asio::post(c->socket_executor(), [c] { c->on_stop(); });
}

std::vector<std::shared_ptr<Connection>> Server::Impl::live_connections() {
    std::vector<std::shared_ptr<Connection>> live;
    for (auto& [raw, weak] : connections)
        if (auto c = weak.lock()) live.push_back(std::move(c));
    return live;
}

void Server::Impl::force_close_all() {
    std::vector<std::shared_ptr<Connection>> live;
    {
        std::lock_guard guard(lock);
        live = live_connections();
    }
    // The last reference may go here, outside the lock, which the connection's end takes.
    for (auto& c : live) asio::post(c->socket_executor(), [c] { c->force_close(); });
}

namespace {

// Below the descriptor limit, with room left for the files, pipes and repositories that requests open.
std::size_t connection_cap() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
    const auto descriptors = static_cast<std::size_t>(limit.rlim_cur);
    // Keeps back a quarter of the descriptors, at most 256: a limit of 1024 gives 768 and one of
    // 200 gives 150. A limit of 4 would give 3 and is raised to 8.
    return std::max<std::size_t>(8, descriptors - std::min<std::size_t>(descriptors / 4, 256));
}

}  // namespace

// Binds and listens, but accepts nothing until `start`. The address must be a numeric IP, as no
// name is looked up. When an error returns early, `impl` goes before `loops`, as its acceptor
// needs.
Result<std::unique_ptr<Server>> Server::bind(const SocketAddress& address, std::shared_ptr<Handler> handler,
                                             ServerOptions options) {
    error_code ec;
    auto ip = asio::ip::make_address(address.ip, ec);
    if (ec) return err::fail("invalid socket address syntax");
    tcp::endpoint endpoint(ip, address.port);
    std::size_t count = options.event_loops ? options.event_loops : async::available_processors();
    if (options.max_connections == 0) options.max_connections = connection_cap();
    auto loops = std::make_unique<EventLoops>(count);
    auto impl = std::make_shared<Impl>(*loops, std::move(handler), options);
    ec = listen_on(*impl->acceptor, endpoint, 1024, true);
    if (ec) return err::fail(err::os_error_text(std::error_code(ec)));
    // Asked back from the socket because port 0 lets the system choose one.
    auto local = impl->acceptor->local_endpoint(ec);
    impl->local = SocketAddress{local.address().to_string(), local.port(), local.address().is_v6()};
    return std::unique_ptr<Server>(new Server(std::move(loops), std::move(impl)));
}

Server::Server(std::unique_ptr<EventLoops> loops, std::shared_ptr<Impl> impl)
    : loops_(std::move(loops)), impl_(std::move(impl)) {}

// Must not run on one of the loops, whose threads it joins. The order is fixed: stop accepting,
// close the connections, wait, end the loops, then free the timer and the acceptor while their
// contexts still exist.
Server::~Server() {
    impl_->stop(std::chrono::milliseconds(0), nullptr);
    // Called directly as well, because `stop` does nothing if an earlier call with a longer grace
    // is still running.
    impl_->force_close_all();
    {
        // Let the loops wind the connections down before they go.
        std::unique_lock guard(impl_->lock);
        impl_->idle.wait_for(guard, std::chrono::seconds(3),
                             [&] { return impl_->connections.empty() && !impl_->accepting; });
        // Connections still alive after 3 seconds may be destroyed along with the loops; this
        // keeps their `remove` from posting to them.
        impl_->closed = true;
    }
    loops_->shut_down();
    impl_->grace_timer.reset();
    impl_->acceptor.reset();
    impl_.reset();
    loops_.reset();
}

SocketAddress Server::local_address() const { return impl_->local; }

void Server::start() {
    {
        std::lock_guard guard(impl_->lock);
        // Set before the coroutine is spawned, so a destructor that runs right after `start` waits
        // for it too.
        impl_->accepting = true;
    }
    asio::co_spawn(impl_->acceptor->get_executor(), impl_->accept_loop(), asio::detached);
}

void Server::stop(std::chrono::milliseconds grace, std::function<void()> done) { impl_->stop(grace, std::move(done)); }

}  // namespace base::http
