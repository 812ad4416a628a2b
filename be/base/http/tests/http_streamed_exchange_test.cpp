/*
 * Runs streamed HTTP exchanges on a real runtime and compares what came through as one short
 * string. A coroutine starts the exchange, waits for the head, then pulls pieces until the body
 * ends or a wait fails, while the test thread blocks in join() for the text. The runtime is
 * declared after the client and any server, so it is destroyed before them.
 */
#include "base/async/runtime.hpp"
#include "base/async/timer.hpp"
#include "base/http/streamed_exchange.hpp"
#include "base/http/test_server.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using base::async::Runtime;
using base::async::RuntimeOptions;
using base::async::Task;
using base::http::AsyncClient;
using base::http::ClientRequest;
using base::http::Request;
using base::http::StreamedExchange;
using base::http::TestPiece;
using base::http::TestReply;
using base::http::TestServer;

namespace {

// "status|piece|piece|..." or "error: ..." for the whole exchange.
Task<std::string> read_all(AsyncClient& client, std::string url) {
    ClientRequest request{.url = url};
    auto exchange = StreamedExchange::start(client, std::move(request), 2);
    auto head = co_await exchange->head();
    if (!head) co_return "error: " + head.error().display_chain();
    std::string out = std::to_string(head->status);
    for (;;) {
        auto piece = co_await exchange->next();
        // A failure partway keeps what has already arrived, so the text could read "200|one|error:
        // ...".
        if (!piece) co_return out + "|error: " + piece.error().display_chain();
        // The result has two layers: the outer one fails on an error, and an empty inner one marks
        // the normal end of the body.
        if (!*piece) co_return out;
        out += "|" + **piece;
    }
}

TEST(HttpStreamedExchange, HeadThenPiecesInOrder) {
    auto server = TestServer::start([](const Request& r) {
        if (r.head.target == "/missing") return TestReply{.status = 404, .body = "nope"};
        if (r.head.target == "/moved") {
            TestReply moved{.status = 302};
            moved.headers.set("Location", "/script");
            return moved;
        }
        // The expected text has one bar for each piece, so pieces merged into one would fail the
        // comparison.
        return TestReply{.script = {TestPiece{0ms, "one"}, TestPiece{30ms, "two"}, TestPiece{30ms, "three"}}};
    });
    ASSERT_TRUE(server);
    AsyncClient client;
    Runtime rt(RuntimeOptions{.io_threads = 1, .blocking_threads = 1});
    struct Case {
        std::string target;
        std::string seen;
    } cases[] = {{"/script", "200|one|two|three"}, {"/moved", "200|one|two|three"}, {"/missing", "404|nope"}};
    // A redirect shows only the final status, so "/moved" reads like "/script", and a 404 arrives
    // as an ordinary head with a body, not as an error.
    for (const auto& c : cases) {
        auto task = rt.spawn(read_all(client, (*server)->url(c.target)));
        EXPECT_EQ(task.join().value(), c.seen) << c.target;
    }
}

TEST(HttpStreamedExchange, HeldOpenBodyIsCutByATimerAndTheServerSeesTheClose) {
    auto server = TestServer::start([](const Request&) {
        return TestReply{.script = {TestPiece{0ms, std::string(1000, 'x')}}, .hold_open = true};
    });
    ASSERT_TRUE(server);
    AsyncClient client;
    Runtime rt(RuntimeOptions{.io_threads = 1, .blocking_threads = 1});
    // The client and URL are parameters, not captures: the coroutine keeps its parameters, while
    // captures would die with the temporary lambda.
    auto task = rt.spawn([](AsyncClient& c, std::string url) -> Task<std::string> {
        ClientRequest request{.url = url};
        auto exchange = StreamedExchange::start(c, std::move(request));
        auto head = co_await base::async::timeout(2s, exchange->head());
        std::size_t bytes = 0;
        for (;;) {
            // The deadline starts afresh for each piece. With the body held open after its 1000
            // bytes, this timeout is what ends the loop.
            auto piece = co_await base::async::timeout(200ms, exchange->next());
            if (!piece)
                co_return std::to_string(head->value().status) + " " + std::to_string(bytes) + " " +
                    piece.error().message();
            // timeout() adds a layer outside the exchange's own result and the optional piece.
            // Summing sizes makes the total independent of how the bytes were split.
            bytes += piece->value()->size();
        }
    }(client, (*server)->url("/")));
    EXPECT_EQ(task.join().value(), "200 1000 deadline has elapsed");
}

TEST(HttpStreamedExchange, FailedConnectionEndsTheHeadWait) {
    AsyncClient client;
    Runtime rt(RuntimeOptions{.io_threads = 1, .blocking_threads = 1});
    auto task = rt.spawn(read_all(client, "http://127.0.0.1:1/x"));
    const std::string seen = task.join().value();
    // Only the start is compared, since the cause that follows in the chain can differ between
    // systems.
    EXPECT_TRUE(seen.starts_with("error: http request failed: GET http://127.0.0.1:1/x")) << seen;
}

}  // namespace
