/*
 * Drives the HTTP server over real loopback sockets with a client that sends exact bytes, and
 * checks the address, host and origin rules on tables of cases. For a request the server first
 * shows the head to the handler's `admit`, which sets how much body to read or refuses, and then
 * passes the request to `handle` with a responder. That responder may answer at once, later from
 * another thread, or be dropped. Tests hold answers back with one-shot signals and counters, so
 * most orders of events are forced rather than hoped for. Threads that answer late must be
 * released and joined before their handler goes, which the fixture does in its tear-down.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/async/oneshot.hpp"
#include "base/http/server.hpp"
#include "support/raw_http.hpp"
#include "support/wait_for.hpp"

namespace {

using namespace std::chrono_literals;
using base::http::Admission;
using base::http::Request;
using base::http::RequestHead;
using base::http::Responder;
using base::http::Response;
using test_support::RawClient;
using test_support::request;

// A close the server chooses comes well within this, far sooner than its default time-outs (30 s for
// a head, 75 s idle) would close the connection, however loaded the machine.
constexpr auto kPromptly = 20s;
// A stop's grace that no test outlasts: what closes before it, the stop closed.
constexpr auto kLongGrace = 60s;

// Pieces handed out on request; `cancelled` is set when the server gives up on the stream.
class TestStream final : public base::http::BodyStream {
public:
    // Guards `pending`, which the server sets and the test thread takes.
    std::mutex lock;
    Deliver pending;
    std::atomic<bool> cancelled{false};

    // Only stores the callback and returns, so the server's thread is not held up; the piece
    // follows when the test calls the callback.
    void next(Deliver deliver) override {
        std::lock_guard g(lock);
        pending = std::move(deliver);
    }
    void cancel() override { cancelled = true; }
    // The server's request for the next piece, once it has asked (empty if it never asks).
    Deliver take() {
        Deliver taken;
        test_support::wait_for([&] {
            std::lock_guard g(lock);
            // The exchange leaves `pending` empty, so one request for a piece is answered at most
            // once. If the wait runs out, `taken` is still empty and the caller must test it.
            taken = std::exchange(pending, nullptr);
            return static_cast<bool>(taken);
        });
        return taken;
    }
    // Delivers a piece (or the end) once the server has asked.
    bool push(std::optional<std::string> piece) {
        // An empty optional ends the stream. The callback runs after `take` has let go of the
        // lock: the server may ask for the next piece from inside it, and `next` would then block
        // on the same mutex.
        Deliver d = take();
        if (!d) return false;
        d(std::move(piece));
        return true;
    }
};

// Picks its behaviour by path: answers at once, in pieces, as a stream, late, or not at all. The
// test and the server share one instance, so the test can release answers and see what reached the
// handler.
class TestHandler final : public base::http::Handler {
public:
    // Bytes of body admitted per request; the body tests send 64 and 65 to meet both sides of it.
    std::size_t limit = 64;
    // One stream serves the whole handler, so a test can have only one /stream request open at a
    // time.
    std::shared_ptr<TestStream> stream = std::make_shared<TestStream>();
    base::async::OneShot release_slow;
    // Counts /watched requests too, so `wait_slow` works for both paths.
    std::atomic<int> slow_started{0};
    base::async::OneShot gone;  // the client of a watched request went away
    base::async::OneShot release_watched;

    // Releases every late answer and waits for the threads that send them.
    void finish() {
        // The signals come before the joins, because the workers wait on them and would otherwise
        // not end.
        release_slow.fire();
        release_watched.fire();
        std::vector<std::thread> done;
        {
            std::lock_guard g(workers_lock);
            // The threads are moved out under the lock and joined without it, so a request that
            // starts a worker meanwhile is not blocked. A second call finds the list empty and
            // does nothing.
            done.swap(workers);
        }
        for (auto& t : done) t.join();
    }

    // Waits until `n` slow requests have reached the handler.
    bool wait_slow(int n) {
        return test_support::wait_for([&] { return slow_started >= n; });
    }

    // Decides on the head alone, before any body is read. A refusal carries the final answer, so
    // `handle` has no part for /refuse.
    Admission admit(const RequestHead& head) override {
        if (head.path() == "/refuse") return Admission::refuse(Response::text(415, "no"));
        return Admission::read_body(limit);
    }

    void handle(Request req, Responder responder) override {
        std::string_view path = req.head.path();
        // Body errors are answered ahead of the routes, so a body over the limit gets its 413
        // whatever the path.
        if (req.body_error == base::http::BodyError::TooLarge) return responder.send(Response::text(413, "too large"));
        if (req.body_error == base::http::BodyError::Other)
            return responder.send(Response::text(400, req.body_error_text));
        if (path == "/echo") return responder.send(Response::text(200, req.body));
        if (path == "/stream") {
            Response r = Response::empty(200);
            r.headers.set("content-type", "text/event-stream");
            // When 50 ms pass without a piece, the server sends ":\n\n" in its place. In an event
            // stream a line that begins with a colon is a comment, which readers skip.
            r.stream = base::http::StreamBody{stream, 50ms, ":\n\n"};
            return responder.send(std::move(r));
        }
        if (path == "/slow") {
            ++slow_started;
            // The responder moves into the worker, so `handle` returns at once and the event loop
            // stays free for other connections while the answer is held back.
            answer_later([release = release_slow, r = std::move(responder)]() mutable {
                release.wait();
                r.send(Response::text(200, "late"));
            });
            return;
        }
        if (path == "/watched") {
            ++slow_started;
            // The watch is set before the responder moves to the worker, so a client that leaves
            // at any time before the answer is noticed.
            responder.on_gone([gone = gone] { gone.fire(); });
            answer_later([release = release_watched, gone = gone, r = std::move(responder)]() mutable {
                release.wait();
                r.send(Response::text(200, "watched"));
                r.on_gone([gone] { gone.fire(); });  // after the answer: never called
            });
            return;
        }
        if (path == "/pieces") {
            // A large middle piece, so the write does not go out in one call.
            Response r = Response::text(200, "");
            // The empty piece must add nothing to the output. The total is 6 + 3,145,728 + 0 + 5 =
            // 3,145,739 bytes.
            r.pieces = {"first,", std::string(3 << 20, 'm'), "", ",last"};
            return responder.send(std::move(r));
        }
        if (path == "/shared") {
            // A large body kept here as well, so the write does not go out in one call.
            Response r = Response::text(200, "");
            // Only the pointer is passed on; the handler keeps its own reference to the same text,
            // so repeated requests send one buffer.
            r.shared_body = shared;
            return responder.send(std::move(r));
        }
        if (path == "/dropped") return;  // the responder answers 500 on its own
        // Answers with the method and the path without its query: "/x?y=1" gives "GET /x".
        responder.send(Response::text(200, std::string(req.head.method) + " " + std::string(path)));
    }

    const std::shared_ptr<const std::string> shared =
        std::make_shared<const std::string>("first," + std::string(3 << 20, 's') + ",last");

private:
    // Answers on a thread of its own, joined by `finish`.
    template <class F>
    void answer_later(F work) {
        // The server runs several event loops, so two requests may add workers at the same moment.
        std::lock_guard g(workers_lock);
        workers.emplace_back(std::move(work));
    }

    std::mutex workers_lock;
    std::vector<std::thread> workers;
};

// Starts a server with a fresh handler for each test. Derived fixtures change only `options`,
// which is read while the server is being bound.
class HttpServer : public ::testing::Test {
protected:
    virtual base::http::ServerOptions options() const { return {.event_loops = 2}; }

    void SetUp() override {
        handler = std::make_shared<TestHandler>();
        // Port 0 lets the kernel choose a free port; `local_address` tells which one it was.
        auto bound = base::http::Server::bind({"127.0.0.1", 0, false}, handler, options());
        ASSERT_TRUE(bound) << bound.error().message();
        server = std::move(*bound);
        server->start();
        port = server->local_address().port;
    }
    void TearDown() override {
        // Runs while the server is still there, so the late answers have somewhere to go. The
        // handler is null if the set-up did not get as far as making it.
        if (handler) handler->finish();
    }

    std::shared_ptr<TestHandler> handler;
    // Declared after the handler and therefore destroyed before it.
    std::unique_ptr<base::http::Server> server;
    std::uint16_t port = 0;
};

TEST_F(HttpServer, KeepAliveServesSeveralRequestsOnOneConnection) {
    RawClient c(port);
    for (int i = 0; i < 3; ++i) {
        c.send(request("GET", "/x?y=1"));
        auto r = c.read_response();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200u);
        EXPECT_EQ(r->body, "GET /x");
    }
}

TEST_F(HttpServer, HeadKeepsTheLengthAndDropsTheBody) {
    RawClient c(port);
    c.send(request("HEAD", "/abc"));
    // The argument tells the client that no body follows, whatever length the head announces.
    auto r = c.read_response(true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->headers["content-length"], "9");  // "HEAD /abc"
    c.send(request("GET", "/next"));
    auto next = c.read_response();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "GET /next");  // no stray body bytes came before it
}

// A body in pieces and a shared body: sent whole under their total length, and kept by HEAD.
TEST_F(HttpServer, PiecesAndSharedBodiesAreSentInOrderUnderTheirTotalLength) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/pieces", "first," + std::string(3 << 20, 'm') + ",last"},
        {"/shared", *handler->shared},
    };
    for (const auto& [path, whole] : cases) {
        SCOPED_TRACE(path);
        RawClient c(port);
        // HEAD and both GETs share one connection, so a length that is off by even one byte also
        // spoils the response after it.
        c.send(request("HEAD", path));
        auto head = c.read_response(true);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->headers["content-length"], std::to_string(whole.size()));
        for (int i = 0; i < 2; ++i) {
            c.send(request("GET", path));
            auto r = c.read_response();
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 200u);
            EXPECT_EQ(r->headers["content-length"], std::to_string(whole.size()));
            // Compared inside EXPECT_TRUE so that a failure prints the size and not 3 MB of text.
            EXPECT_TRUE(r->body == whole) << r->body.size();
        }
    }
}

TEST_F(HttpServer, BodyIsReadUpToTheLimit) {
    RawClient c(port);
    c.send(request("POST", "/echo", "", "hello"));
    auto r = c.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "hello");

    RawClient big(port);
    // One byte more than the handler admits.
    big.send(request("POST", "/echo", "", std::string(65, 'x')));
    auto refused = big.read_response();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413u);

    RawClient chunked(port);
    // The first chunk has size 40 in hexadecimal, 64 bytes, which is just the limit; the one byte
    // of the second chunk goes over it. No length is announced up front, so the server has to
    // count as it reads.
    chunked.send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'y') +
                 "\r\n1\r\nz\r\n0\r\n\r\n");
    auto over = chunked.read_response();
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 413u);

    RawClient broken(port);
    // A chunk size is written in hexadecimal digits, which "zz" is not.
    broken.send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n");
    auto bad = broken.read_response();
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400u);
}

TEST_F(HttpServer, ContinueIsSentOnlyWhenTheBodyWillBeRead) {
    RawClient c(port);
    c.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
    ASSERT_TRUE(c.read_until("HTTP/1.1 100 Continue\r\n\r\n"));
    // The interim head has to go, or the next read would take it for the response.
    c.buffer().clear();
    c.send("abc");
    auto r = c.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "abc");

    RawClient refused(port);
    refused.send("POST /refuse HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
    // The first thing to arrive must be the 415, with no 100 Continue ahead of it.
    auto answer = refused.read_response();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 415u);
    EXPECT_TRUE(refused.closed_within(kPromptly));  // the unread body must not be taken for a request
}

TEST_F(HttpServer, LateAndDroppedResponders) {
    RawClient c(port);
    c.send(request("GET", "/slow"));
    // The signal may fire before the handler has seen the request. It stays fired, so the worker's
    // wait returns at once and the test passes in either order.
    handler->release_slow.fire();
    auto r = c.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "late");
    c.send(request("GET", "/dropped"));
    auto dropped = c.read_response();
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->status, 500u);
}

TEST_F(HttpServer, StreamSendsPiecesAndKeepAlivesAndEnds) {
    RawClient c(port);
    c.send(request("GET", "/stream"));
    ASSERT_TRUE(c.read_until("\r\n\r\n"));
    // The length of a stream is not known when its head goes out, so the body is sent in chunks.
    EXPECT_NE(c.buffer().find("Transfer-Encoding: chunked"), std::string::npos);
    ASSERT_TRUE(handler->stream->push("event one\n\n"));
    ASSERT_TRUE(c.read_until("event one"));
    // The keep-alive is a chunk of its own: size 3, then the three bytes ":\n\n", then the line
    // end that closes a chunk.
    ASSERT_TRUE(c.read_until("3\r\n:\n\n\r\n"));  // keep-alive after a quiet spell
    ASSERT_TRUE(handler->stream->push(std::nullopt));
    // An empty optional becomes the chunk of size 0 that ends the body.
    ASSERT_TRUE(c.read_until("0\r\n\r\n"));
}

TEST_F(HttpServer, ClientLeavingEndsTheStream) {
    {
        RawClient c(port);
        c.send(request("GET", "/stream"));
        // The head shows that the stream has begun; leaving earlier would test a different moment.
        // The end of the block closes the client.
        ASSERT_TRUE(c.read_until("\r\n\r\n"));
    }
    EXPECT_TRUE(test_support::wait_for([&] { return handler->stream->cancelled.load(); }));
}

TEST_F(HttpServer, ClientLeavingAWaitedRequestIsReported) {
    {
        RawClient c(port);
        c.send(request("GET", "/watched"));
        ASSERT_TRUE(handler->wait_slow(1));
    }
    // The worker still holds the responder here, so the report comes from the connection closing
    // and not from an attempt to answer. It is released afterwards, with nobody left to read.
    EXPECT_TRUE(handler->gone.wait_for(test_support::wait_guard));
    handler->release_watched.fire();
}

TEST_F(HttpServer, ClientStayingIsNotReportedGone) {
    RawClient c(port);
    c.send(request("GET", "/watched"));
    ASSERT_TRUE(handler->wait_slow(1));
    c.send(request("GET", "/after"));  // pipelined: the client is still there
    // Gives the server time to read the second request while the first is still being watched.
    // Those bytes must be kept for later and not be mistaken for the client leaving.
    std::this_thread::sleep_for(50ms);
    handler->release_watched.fire();
    auto r = c.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "watched");
    auto next = c.read_response();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "GET /after");
    c.send(request("GET", "/again"));  // the connection reads on after the watch
    auto again = c.read_response();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->body, "GET /again");
    // Covers both watches of the /watched route: the one set before the answer and the one set
    // after it.
    EXPECT_FALSE(handler->gone.fired());
}

TEST_F(HttpServer, StopLetsRequestsFinishAndClosesTheRest) {
    RawClient idle(port);
    idle.send(request("GET", "/a"));
    // Once the answer is read, the connection is known to be idle when the stop comes.
    ASSERT_TRUE(idle.read_response());
    RawClient busy(port);
    busy.send(request("GET", "/slow"));
    ASSERT_TRUE(handler->wait_slow(1));
    RawClient streaming(port);
    streaming.send(request("GET", "/stream"));
    ASSERT_TRUE(streaming.read_until("\r\n\r\n"));

    base::async::OneShot done;
    // The three connections stand for three rules: the idle one is closed, the stream is ended
    // with its last chunk, and the pending request is waited for. `done` must hold back until that
    // request is answered.
    server->stop(kLongGrace, [done] { done.fire(); });
    EXPECT_TRUE(idle.closed_within(kPromptly));
    EXPECT_TRUE(streaming.read_until("0\r\n\r\n"));
    EXPECT_FALSE(done.fired());
    handler->release_slow.fire();
    auto r = busy.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "late");
    EXPECT_TRUE(done.wait_for(test_support::wait_guard));
    // After the stop has finished, the port takes no new connections.
    EXPECT_FALSE(RawClient(port).connected());
}

TEST_F(HttpServer, StopClosesStuckRequestsAfterTheGrace) {
    RawClient busy(port);
    busy.send(request("GET", "/slow"));
    ASSERT_TRUE(handler->wait_slow(1));
    base::async::OneShot done;
    // The answer is held back past the grace, so the server itself has to close the connection.
    // The late answer released afterwards must do no harm, and `done` still fires.
    server->stop(100ms, [done] { done.fire(); });
    EXPECT_TRUE(busy.closed_within(test_support::wait_guard));
    handler->release_slow.fire();
    EXPECT_TRUE(done.wait_for(test_support::wait_guard));
}

// Answers and stream pieces sent from other threads while the server goes down must land nowhere
// rather than on a channel whose loop is being destroyed.
TEST(HttpServerEnd, AnswersRacingTheEndOfTheServerAreDropped) {
    // The outcome depends on how two threads interleave, so many rounds give different orders a
    // chance to occur.
    for (int round = 0; round < 40; ++round) {
        auto handler = std::make_shared<TestHandler>();
        // A failed ASSERT leaves the round early, and the workers must be joined even then.
        // Declared before the server, the guard runs after the server is gone.
        struct Finish {
            TestHandler& handler;
            ~Finish() { handler.finish(); }
        } finish{*handler};
        auto bound = base::http::Server::bind({"127.0.0.1", 0, false}, handler, {.event_loops = 2});
        ASSERT_TRUE(bound) << bound.error().message();
        auto server = std::move(*bound);
        server->start();
        const auto port = server->local_address().port;
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 4; ++i) {
            clients.push_back(std::make_unique<RawClient>(port));
            clients.back()->send(request("GET", "/slow"));
        }
        clients.push_back(std::make_unique<RawClient>(port));
        clients.back()->send(request("GET", "/stream"));
        ASSERT_TRUE(handler->wait_slow(4));
        ASSERT_TRUE(clients.back()->read_until("\r\n\r\n"));
        // Taking the server's callback by hand lets the other thread deliver a piece at the moment
        // the server is destroyed.
        auto piece = handler->stream->take();
        ASSERT_TRUE(piece);
        std::thread answers([&] {
            handler->release_slow.fire();
            piece(std::string("piece\n\n"));
        });
        // Runs side by side with the thread above. The join comes next, since that thread refers
        // to `handler` and `piece` of this round.
        server.reset();
        answers.join();
    }
}

TEST_F(HttpServer, HeadsWithAmbiguousFramingAreRefusedAndTheConnectionCloses) {
    // Each head is followed by a second request that must never be served.
    const char* heads[] = {
        "Transfer-Encoding: chunked, identity\r\n",
        "Transfer-Encoding: gzip\r\n",
        "Transfer-Encoding: gzip, chunked\r\n",
        "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
        "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n",
        "Host: other\r\n",
    };
    for (const char* extra : heads) {
        RawClient c(port);
        // The request already has a Host field, so the last case makes two of them. The
        // "0\r\n\r\n" is an empty chunked body: a server that accepted the framing would go on to
        // the request behind it, and its path would show in the answer.
        c.send(std::string("POST /echo HTTP/1.1\r\nHost: x\r\n") + extra + "\r\n0\r\n\r\n" +
               request("GET", "/smuggled"));
        auto r = c.read_response();
        ASSERT_TRUE(r) << extra;
        EXPECT_EQ(r->status, 400u) << extra;
        EXPECT_TRUE(c.closed_within(kPromptly)) << extra;
        EXPECT_EQ(c.buffer().find("smuggled"), std::string::npos) << extra;
    }
    RawClient chunked(port);
    // The name of a transfer coding is compared without regard to case, so "Chunked" is accepted.
    chunked.send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    auto r = chunked.read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "abc");
}

// Short time-outs and a small connection cap.
class LimitedServer : public HttpServer {
protected:
    base::http::ServerOptions options() const override {
        return {.event_loops = 2, .read_timeout = 200ms, .idle_timeout = 400ms, .max_connections = 4};
    }
};

TEST_F(LimitedServer, AStalledHeadOrBodyGets408AndTheConnectionCloses) {
    // The first request stops inside its head, the second after 3 of the 9 bytes it announced.
    // Both had begun, so both get an answer before the close.
    for (const char* partial :
         {"GET /a HTTP/1.1\r\nHost: x\r\n", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n\r\nabc"}) {
        RawClient c(port);
        c.send(partial);
        auto r = c.read_response();
        ASSERT_TRUE(r) << partial;
        EXPECT_EQ(r->status, 408u) << partial;
        EXPECT_TRUE(c.closed_within(test_support::wait_guard));
    }
    RawClient silent(port);
    EXPECT_TRUE(silent.closed_within(test_support::wait_guard));
    // A connection that sent nothing has no request to answer, so it is closed without a 408.
    EXPECT_EQ(silent.buffer(), "");
}

// A head must come quickly, an idle connection may wait much longer.
class IdleServer : public HttpServer {
protected:
    base::http::ServerOptions options() const override {
        return {.event_loops = 2, .read_timeout = 100ms, .idle_timeout = idle_timeout, .max_connections = 4};
    }
    // Kept as a constant because the test compares the measured wait with it.
    static constexpr std::chrono::milliseconds idle_timeout = 2s;
};

// As IdleServer, with an idle limit no pause of a loaded machine reaches.
class PatientIdleServer : public HttpServer {
protected:
    base::http::ServerOptions options() const override {
        return {.event_loops = 2, .read_timeout = 100ms, .idle_timeout = 1h, .max_connections = 4};
    }
};

TEST_F(PatientIdleServer, AnIdleKeepAliveConnectionOutwaitsTheHeadLimit) {
    RawClient c(port);
    c.send(request("GET", "/one"));
    // Reading the answer first makes sure the kept connection is idle before the silent one is
    // opened.
    ASSERT_TRUE(c.read_response());
    // A connection opened after the answer, silent until the head limit closes it: the kept one
    // has been idle longer than a head may take.
    RawClient silent(port);
    ASSERT_TRUE(silent.closed_within(test_support::wait_guard));
    c.send(request("GET", "/two"));
    auto two = c.read_response();
    ASSERT_TRUE(two);
    EXPECT_EQ(two->body, "GET /two");
}

TEST_F(IdleServer, AnIdleKeepAliveConnectionCloses) {
    RawClient c(port);
    // Taken before the request: the server's idle wait begins once it has answered.
    const auto asked = std::chrono::steady_clock::now();
    c.send(request("GET", "/one"));
    ASSERT_TRUE(c.read_response());
    EXPECT_TRUE(c.closed_within(test_support::wait_guard));
    // The clock started before the server's wait did, so the time measured can only be longer than
    // the idle limit. A shorter one means the connection was closed too early.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, idle_timeout);
    EXPECT_EQ(c.buffer(), "");
}

TEST_F(LimitedServer, StreamsAreNotIdle) {
    RawClient c(port);
    c.send(request("GET", "/stream"));
    ASSERT_TRUE(c.read_until("\r\n\r\n"));
    // Longer than both the 200 ms read limit and the 400 ms idle limit of this fixture, and the
    // test sends no piece in that time.
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(handler->stream->push("still here\n\n"));
    EXPECT_TRUE(c.read_until("still here"));
}

TEST_F(LimitedServer, ConnectionsBeyondTheCapAreClosedAtOnce) {
    std::vector<std::unique_ptr<RawClient>> busy;
    // Four slow requests fill the cap and hold it, since none is answered until the signal.
    for (int i = 0; i < 4; ++i) {
        busy.push_back(std::make_unique<RawClient>(port));
        busy.back()->send(request("GET", "/slow"));
    }
    // All four must have reached the handler before the fifth client connects, or the fifth could
    // take one of their places.
    ASSERT_TRUE(handler->wait_slow(4));
    RawClient beyond(port);
    EXPECT_TRUE(beyond.closed_within(test_support::wait_guard));
    EXPECT_EQ(beyond.buffer(), "");
    handler->release_slow.fire();
    for (auto& c : busy) {
        auto r = c->read_response();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "late");
    }
    // Destroying one client frees a place, but the server learns of it only a little later.
    // Attempts made before that are closed unanswered, so the check below is repeated with a fresh
    // connection.
    busy.pop_back();
    EXPECT_TRUE(test_support::wait_for([&] {  // the closed connection is counted off shortly
        RawClient next(port);
        next.send(request("GET", "/next"));
        auto r = next.read_response(false, 1s);
        return r && r->body == "GET /next";
    }));
}

TEST(SocketAddress, ReadsAddressesWithoutLookingUpNames) {
    struct Case {
        const char* text;
        bool ok;
        const char* shown;
    };
    // An IPv6 address needs its brackets, or its last colon could not be told from the one before
    // the port. Ports end at 65535, so 70000 fails, and "01" fails for its leading zero.
    // "localhost" would need a lookup and is refused.
    const Case cases[] = {
        {"127.0.0.1:17890", true, "127.0.0.1:17890"},
        {"[::1]:8080", true, "[::1]:8080"},
        {"0.0.0.0:0", true, "0.0.0.0:0"},
        {"localhost:80", false, ""},
        {"::1:80", false, ""},
        {"127.0.0.1", false, ""},
        {"127.0.0.1:70000", false, ""},
        {"127.0.0.1:", false, ""},
        {"01.2.3.4:1", false, ""},
        {"[::1]80", false, ""},
    };
    for (const auto& c : cases) {
        auto a = base::http::SocketAddress::parse(c.text);
        EXPECT_EQ(a.has_value(), c.ok) << c.text;
        if (a)
            EXPECT_EQ(a->to_string(), c.shown);
        else
            EXPECT_EQ(a.error().message(), "invalid socket address syntax");
    }
}

TEST(HostCheck, AdmitsLoopbackNamesAndTheBoundAddressOnly) {
    base::http::SocketAddress loopback{"127.0.0.1", 17890, false};
    base::http::SocketAddress lan{"192.168.1.5", 17890, false};
    struct Case {
        const char* host;
        // Refers to one of the two addresses above, which outlive the table.
        const base::http::SocketAddress& bound;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1:17890", loopback, true},
        {"localhost:17890", loopback, true},
        {"LOCALHOST", loopback, true},
        {"127.8.9.10", loopback, true},
        {"[::1]:17890", loopback, true},
        {"[0:0::1]", loopback, true},
        {"evil.example:17890", loopback, false},
        {"192.168.1.5:17890", loopback, false},
        {"192.168.1.5:17890", lan, true},
        {"localhost.evil.example", loopback, false},
        {"127.0.0.1.evil.example", loopback, false},
        {"[::2]", loopback, false},
        {"", loopback, false},
    };
    for (const auto& c : cases) EXPECT_EQ(base::http::host_allowed(c.host, c.bound), c.allowed) << c.host;
}

TEST(HostCheck, LoopbackAddresses) {
    for (const char* ip : {"127.0.0.1", "127.200.0.9", "::1", "0:0::1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(base::http::is_loopback_address(ip)) << ip;
    for (const char* ip : {"0.0.0.0", "::", "192.168.1.5", "128.0.0.1", "::ffff:10.0.0.1", "localhost", ""})
        EXPECT_FALSE(base::http::is_loopback_address(ip)) << ip;
}

// A middleware that relays answers: each one, the 500 of a responder dropped unanswered too, passes
// its transform on the way out, and a client going away is seen through it.
TEST(Relay, AnswersPassTheTransform) {
    class Tagging final : public base::http::Handler {
    public:
        base::async::OneShot watching;
        base::async::OneShot gone;
        Admission admit(const RequestHead&) override { return Admission::read_body(0); }
        void handle(Request request, Responder responder) override {
            // The relay takes over the original responder, and the handler answers through the
            // relay. The transform notes the status it saw, so the test can tell that it ran, and
            // on which response.
            auto relay = Responder::relay(std::move(responder), [](Response r) {
                r.headers.set("x-relayed", std::to_string(r.status));
                return r;
            });
            // Returning drops the relay unanswered. The 500 this causes must pass the transform
            // too and arrive with x-relayed set to 500.
            if (request.head.target == "/drop") return;
            if (request.head.target == "/watch") {
                // The callback holds the responder it is set on, which keeps it alive after
                // `handle` returns. Without that it would be dropped here and answered with a 500
                // while the client still waits.
                auto kept = std::make_shared<Responder>(std::move(relay));
                kept->on_gone([this, kept] { gone.fire(); });
                // Fired only once the watch is set; the client waits for it before leaving.
                watching.fire();
                return;
            }
            relay.send(Response::text(201, "made"));
        }
    };
    auto handler = std::make_shared<Tagging>();
    auto server = base::http::Server::bind({"127.0.0.1", 0, false}, handler);
    ASSERT_TRUE(server);
    (*server)->start();
    const auto port = (*server)->local_address().port;
    for (const auto& [target, status] : {std::pair{"/made", 201u}, std::pair{"/drop", 500u}}) {
        RawClient client(port);
        client.send(request("GET", target));
        auto r = client.read_response();
        ASSERT_TRUE(r) << target;
        EXPECT_EQ(r->status, status) << target;
        EXPECT_EQ(r->headers["x-relayed"], std::to_string(status)) << target;
    }
    {
        RawClient client(port);
        client.send(request("GET", "/watch"));
        ASSERT_TRUE(handler->watching.wait_for(test_support::wait_guard));
    }
    EXPECT_TRUE(handler->gone.wait_for(test_support::wait_guard));
}

// A handler that hands its responder to work on another thread and watches the client only then,
// as the page render does: the work may answer while the watch is being set, plain or relayed.
TEST(HttpResponder, AnAnswerFromAnotherThreadMayMeetTheWatch) {
    class Handing final : public base::http::Handler {
    public:
        ~Handing() override {
            // A std::thread destroyed while it can still be joined ends the program, so the
            // workers are joined first.
            for (auto& t : workers) t.join();
        }
        Admission admit(const RequestHead&) override { return Admission::read_body(0); }
        void handle(Request request, Responder responder) override {
            // Shared because the worker and this method both use the responder, and either may be
            // the last to let go of it.
            auto shared = std::make_shared<Responder>(
                request.head.target == "/relayed" ? Responder::relay(std::move(responder), [](Response r) { return r; })
                                                  : std::move(responder));
            std::lock_guard g(workers_lock);
            workers.emplace_back([shared] { shared->send(Response::text(200, "answered")); });
            // The worker may send before, during or after this call, and all three must work. The
            // callback is empty because only the meeting of the two calls matters.
            shared->on_gone([] {});
        }

    private:
        std::mutex workers_lock;
        std::vector<std::thread> workers;
    };
    auto handler = std::make_shared<Handing>();
    auto server = base::http::Server::bind({"127.0.0.1", 0, false}, handler);
    ASSERT_TRUE(server);
    (*server)->start();
    const auto port = (*server)->local_address().port;
    for (const char* target : {"/plain", "/relayed"}) {
        // Repeated so that the answer and the watch get to meet in different orders.
        for (int i = 0; i < 20; ++i) {
            RawClient client(port);
            client.send(request("GET", target));
            auto r = client.read_response();
            ASSERT_TRUE(r) << target;
            EXPECT_EQ(r->status, 200u) << target;
        }
    }
}

TEST(OriginCheck, LoopbackHostsUnderAnySchemeAndPort) {
    struct Case {
        const char* origin;
        bool loopback;
    };
    // An origin is a scheme, a host and perhaps a port, so a path or a user name makes it fail, as
    // does a port above 65535. Names under ".localhost" count when no label is empty:
    // "app.localhost" passes, ".localhost" and "a..localhost" do not. "evillocalhost" lacks the
    // dot and is another name.
    const Case cases[] = {
        {"http://localhost", true},
        {"https://localhost:5173", true},
        {"tauri://localhost", true},
        {"http://app.localhost:8080", true},
        {"http://A.B.LOCALHOST", true},
        {"http://127.0.0.1:17890", true},
        {"http://127.200.0.9", true},
        {"http://[::1]:3000", true},
        {"app+x-y.z://[0:0::1]", true},
        {"null", false},
        {"localhost", false},
        {"://localhost", false},
        {"http://localhost.evil.example", false},
        {"http://evillocalhost", false},
        {"http://.localhost", false},
        {"http://a..localhost", false},
        {"http://127.0.0.1.evil.example", false},
        {"http://192.168.1.5", false},
        {"http://[::2]", false},
        {"http://[::1]x", false},
        {"http://localhost:99999", false},
        {"http://localhost/", false},
        {"http://user@localhost", false},
        {"http://localhost:80@evil.example", false},
        {"ht tp://localhost", false},
        {"http://", false},
    };
    for (const auto& c : cases) EXPECT_EQ(base::http::origin_is_loopback(c.origin), c.loopback) << c.origin;
}

}  // namespace
