// Clients that leave in the middle, many times over, against the real service: page requests of
// the live preview over a generated site, the API's event, find and log streams, and exports,
// each closed at a random point (right after the request, once the answer's head is in, inside
// the body) with an orderly close or a reset. The service stays up and answers throughout.
//
// Each storm makes a fixed number of requests; QUILLO_DISCONNECT_SECS makes every storm last that
// many seconds instead (the long run against the sanitizer build).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/json/value.hpp"
#include "export_site_fixture.hpp"
#include "service_suite.hpp"
#include "support/raw_http.hpp"
#include "support/wait_for.hpp"

namespace client_disconnect_test {

using namespace std::chrono_literals;
using base::json::Value;
using test_support::RawClient;

constexpr int kNotes = 120;
constexpr int kClientThreads = 16;
// A page that takes a moment to render, so that clients leave while it is under way.
const std::string kPostTemplate =
    std::string("{% for i in range(end=3000) %}{% endfor %}") + test_support::ExportWorkspace::kPostTemplate;

// Where a client leaves its request.
enum class Leave { Sent, BeforeHead, AfterHead, InBody };

// The seconds every storm lasts when set; otherwise storms count their requests.
std::optional<std::chrono::seconds> storm_time() {
    const char* set = std::getenv("QUILLO_DISCONNECT_SECS");
    if (!set || !*set) return std::nullopt;
    return std::chrono::seconds(std::strtoul(set, nullptr, 10));
}

// Runs `one` from `threads` threads until `requests` calls are made (or the storm time is over),
// or the service is gone (the first thread looks). Each thread has its own random generator,
// seeded from its index.
void storm(int threads, int requests, test_support::Child& service, const std::function<void(std::mt19937&)>& one) {
    const auto time = storm_time();
    const auto until = std::chrono::steady_clock::now() + time.value_or(0s);
    std::atomic<int> made{0};
    std::atomic<bool> dead{false};
    std::vector<std::thread> clients;
    for (int t = 0; t < threads; ++t) {
        clients.emplace_back([&, t] {
            std::mt19937 random(static_cast<unsigned>(t) * 7919u + 17u);
            for (;;) {
                const bool more = time ? std::chrono::steady_clock::now() < until : made.fetch_add(1) < requests;
                if (t == 0 && service.exited()) dead = true;
                if (!more || dead) return;
                one(random);
            }
        });
    }
    for (auto& c : clients) c.join();
}

// Sends `request` on a fresh connection and leaves at a random point, with a reset or an orderly
// close; `in_body` marks a point inside the answer's body.
void send_and_leave(std::uint16_t port, const std::string& request, const std::string& in_body, std::mt19937& random) {
    RawClient client(port);
    if (!client.connected()) return;
    if (random() % 2 == 0) client.reset_on_close();
    client.send(request);
    switch (static_cast<Leave>(random() % 4)) {
        case Leave::Sent: break;
        case Leave::BeforeHead: client.read_until("\r\n\r\n", std::chrono::milliseconds(random() % 4)); break;
        case Leave::AfterHead: client.read_until("\r\n\r\n", 5s); break;
        case Leave::InBody:
            if (client.read_until("\r\n\r\n", 5s)) client.read_until(in_body, std::chrono::milliseconds(random() % 8));
            break;
    }
}

std::string get_request(const std::string& host, const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
}

std::string post_request(const std::string& target, const Value& body) {
    return test_support::request("POST", target, "Content-Type: application/json\r\n", body.dump());
}

class ClientDisconnect : public test_support::ServiceSuite {
protected:
    void SetUp() override {
        ws_.configure(R"({"preview":{"export_workers":2}})");
        ASSERT_EQ(call("/workspace/open").status, 200u);
    }
    void TearDown() override { call("/workspace/close"); }

    test_support::Reply call(const std::string& route, Value body = Value::object({})) const {
        body.as_object()["workDir"] = ws_.str();
        return api().post(route, body);
    }
    Value work_dir() const { return Value::object({{"workDir", ws_.str()}}); }

    // The service is still there: it answers its ping, and a page of `host` when given.
    void expect_service_up(const std::string& host = {}, std::uint16_t port = 0) const {
        ASSERT_FALSE(server->child().exited()) << "the service died";
        const auto ping = api().get("/state/ping");
        EXPECT_EQ(ping.status, 200u) << ping.body;
        if (host.empty()) return;
        RawClient client(port);
        client.send("GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
        auto page = client.read_response(false, 30s);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200u);
        EXPECT_NE(page->body.find("<title>Home</title>"), std::string::npos);
    }

    test_support::ExportWorkspace ws_{kNotes, kPostTemplate};
};

TEST_F(ClientDisconnect, LivePreviewPagesLeftAtAnyPoint) {
    const auto started = started_on_a_free_port([&](std::uint16_t port) {
                             return call("/preview/start", Value::object({{"listen", loopback(port)}}));
                         }).second;
    ASSERT_EQ(started.status, 200u) << started.body;
    const std::string host = started.json().find("data")->find("listen")->as_string();
    const auto port = static_cast<std::uint16_t>(std::stoul(host.substr(host.rfind(':') + 1)));

    // The home page and the notes it links to.
    std::vector<std::string> targets{"/"};
    RawClient home(port);
    home.send("GET / HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    auto listed = home.read_response(false, 60s);
    ASSERT_TRUE(listed);
    for (std::size_t at = 0; (at = listed->body.find("href=\"", at)) != std::string::npos;) {
        at += 6;
        targets.push_back(listed->body.substr(at, listed->body.find('"', at) - at));
    }
    ASSERT_GT(targets.size(), 1u) << listed->body;
    storm(kClientThreads, 6000, server->child(), [&](std::mt19937& random) {
        send_and_leave(port, get_request(host, targets[random() % targets.size()]), "<title>", random);
    });
    expect_service_up(host, port);
    call("/preview/stop");
}

TEST_F(ClientDisconnect, ApiStreamsLeftAtAnyPoint) {
    const std::vector<std::string> streams{
        post_request("/api/workspace/events/sse", work_dir()),
        post_request("/api/find/sse", Value::object({{"workDir", ws_.str()}, {"keyword", "note"}})),
        test_support::request("GET", "/api/workspace/log/sse"),
        test_support::request("GET", "/api/preview/log/sse"),
        test_support::request("GET", "/api/export/log/sse"),
        test_support::request("GET", "/api/git/log/sse"),
        test_support::request("GET", "/api/publish/log/sse"),
    };
    storm(kClientThreads, 3000, server->child(), [&](std::mt19937& random) {
        send_and_leave(server->port(), streams[random() % streams.size()], "\n\n", random);
    });
    expect_service_up();
}

// An export whose client leaves is cancelled and frees its job at once: the next export runs to
// its end and answers.
TEST_F(ClientDisconnect, ExportsLeftAtAnyPoint) {
    const std::string exporting = post_request("/api/preview/export", work_dir());
    storm(4, 24, server->child(),
          [&](std::mt19937& random) { send_and_leave(server->port(), exporting, "}", random); });
    expect_service_up();
    const auto exported = call("/preview/export");
    EXPECT_EQ(exported.status, 200u) << exported.body;
    EXPECT_TRUE(std::filesystem::exists(ws_.dist() / "index.html"));
}

}  // namespace client_disconnect_test
