/*
 * Runs the router on a local socket and reads its log streams with raw HTTP clients. A test pushes
 * lines straight into a channel's hub, and the stream route sends a new reader the ring's content
 * first and then each live line, with a comment when nothing happens. The hubs are shared by the
 * process, so tests that compare whole contents clear theirs first. A separate test at the end
 * checks the totals of the route table.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/async/runtime.hpp"
#include "base/http/server.hpp"
#include "httpd/app_state.hpp"
#include "httpd/router.hpp"
#include "routes.hpp"
#include "support/raw_http.hpp"
#include "vnkn_serve/log_channels.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::RawClient;

// The router in this process, with a short keep-alive so the test need not wait 15 seconds.
class LogStream : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace vnkn_serve::httpd;
        AppState state{std::make_shared<const ServeArgs>(), 150ms};
        // Port 0 lets the system pick a free port, so the real one is known only once the server
        // is bound and is read back from it below.
        base::http::SocketAddress address{"127.0.0.1", 0, false};
        auto router = std::make_shared<Router>(
            state, route_table(), address, [this](std::function<void()> f) { runtime.post_waiting(std::move(f)); },
            [this](std::function<void()> f) { runtime.post_blocking(std::move(f)); });
        auto bound = base::http::Server::bind(address, router);
        ASSERT_TRUE(bound);
        server = std::move(*bound);
        server->start();
        port = server->local_address().port;
    }

    // Declared before `server`, so it is destroyed after it: the router's callbacks post to this
    // runtime and must not outlive it. The small thread counts also give the test with fifty
    // readers its meaning.
    base::async::Runtime runtime{{.io_threads = 2, .blocking_threads = 2}};
    std::unique_ptr<base::http::Server> server;
    std::uint16_t port = 0;
};

TEST_F(LogStream, ReplaysTheRingThenFollowsLiveLinesWithKeepAlives) {
    auto& hub = vnkn_serve::export_log::HUB();
    hub.clear();
    // These lines are stored before the client connects, so they can reach it only through the
    // replay of the ring.
    for (const char* l : {"one", "two", "three"}) hub.push_line(l);

    RawClient c(port);
    c.send(test_support::request("GET", "/api/export/log/sse"));
    ASSERT_TRUE(c.read_until("data: three\n\n"));
    std::string& seen = c.buffer();
    auto one = seen.find("event: log\ndata: one\n\n");
    auto two = seen.find("event: log\ndata: two\n\n");
    ASSERT_NE(one, std::string::npos);
    EXPECT_LT(one, two);

    // One entry with an inner break must arrive as a single event with two data fields.
    hub.push_line("live\nsecond part");
    ASSERT_TRUE(c.read_until("event: log\ndata: live\ndata: second part\n\n"));
    // Empties what was received so far, so the comment found next came after the live line.
    seen.clear();
    ASSERT_TRUE(c.read_until(":\n\n"));  // quiet: a keep-alive comment

    auto snap = RawClient(port);
    snap.send(test_support::request("GET", "/api/export/log/snapshot"));
    auto r = snap.read_response();
    ASSERT_TRUE(r);
    // The ring still holds the pushed text as one entry, its break escaped by JSON, although the
    // stream sent it as two fields.
    EXPECT_EQ(r->body, R"({"lines":["one","two","three","live\nsecond part"]})");
}

// Fifty open streams meet a runtime of four threads. If each stream kept a thread, most readers
// would never see the line. A request handled only after the push gets the line from the ring
// instead.
TEST_F(LogStream, ManyReadersDoNotHoldThreads) {
    std::vector<std::unique_ptr<RawClient>> readers;
    for (int i = 0; i < 50; ++i) {
        readers.push_back(std::make_unique<RawClient>(port));
        readers.back()->send(test_support::request("GET", "/api/publish/log/sse"));
    }
    vnkn_serve::publish_log::HUB().push_line("to everyone");
    for (auto& r : readers) EXPECT_TRUE(r->read_until("data: to everyone\n\n"));
}

// Readers that connect while lines are being written each get every line once, in order: the
// ring's copy and the live lines meet without a gap or a line twice. The lines stay below the
// broadcast's capacity, so no reader may lose one for being slow.
TEST_F(LogStream, AReaderJoiningWhileLinesArriveGetsEachLineOnce) {
    auto& hub = vnkn_serve::publish_log::HUB();
    hub.clear();
    constexpr int kLines = 200;
    std::atomic<bool> go{false};
    // The writer waits for the first request and yields between lines, so that the lines spread
    // over the time in which the other readers connect.
    std::thread writer([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kLines; ++i) {
            hub.push_line("line " + std::to_string(i));
            for (int spin = 0; spin < 20; ++spin) std::this_thread::yield();
        }
    });
    std::vector<std::unique_ptr<RawClient>> readers;
    for (int i = 0; i < 40; ++i) {
        readers.push_back(std::make_unique<RawClient>(port));
        readers.back()->send(test_support::request("GET", "/api/publish/log/sse"));
        go.store(true);
    }
    writer.join();
    for (auto& r : readers) {
        ASSERT_TRUE(r->read_until("data: line " + std::to_string(kLines - 1) + "\n\n"));
        std::vector<int> lines;  // the numbers of the lines as they came
        const std::string_view marker = "event: log\ndata: line ";
        for (std::size_t at = r->buffer().find(marker); at != std::string::npos;
             at = r->buffer().find(marker, at + 1))
            lines.push_back(std::stoi(r->buffer().substr(at + marker.size())));
        std::string first_out_of_turn;
        for (std::size_t k = 0; k < lines.size() && first_out_of_turn.empty(); ++k)
            if (lines[k] != static_cast<int>(k))
                first_out_of_turn = "event " + std::to_string(k) + " is line " + std::to_string(lines[k]);
        EXPECT_EQ(first_out_of_turn, "");
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(kLines));
    }
}

}  // namespace

namespace {

// A route added or removed must be carried into these totals. The comparisons and flags add up as
// 0 or 1; with 88 routes, 72 use a method other than GET and 2 are undocumented.
TEST(RouteTable, EveryRouteOnceAndPendingOnesSayWhy) {
    const auto& table = vnkn_serve::httpd::route_table();
    EXPECT_EQ(table.size(), 88u);
    std::size_t gets = 0, documented = 0;
    for (const auto& r : table) {
        gets += r.method == vnkn_serve::httpd::Method::Get;
        documented += r.documented;
    }
    EXPECT_EQ(gets, 16u);
    EXPECT_EQ(documented, 86u);
}

}  // namespace
