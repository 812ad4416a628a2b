/*
 * Sends raw HTTP requests with chosen Origin headers to a running service and checks which are
 * served and which get a 403. The table tests hand their rows to expect_origins, which puts every
 * row through three requests and looks at the disk to learn whether the write took place. The
 * fixtures differ in the QUILLO_ALLOWED_ORIGINS value they start the service with, so one helper
 * covers the default rule, an explicit list and the star. The service has to be up before a test
 * body reads server->port().
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "service_suite.hpp"

namespace {

using test_support::RawClient;
using test_support::RawResponse;
using test_support::request;

struct OriginCase {
    const char* origin;
    bool allowed;
};

// Opens a new connection for each request, so no case depends on what an earlier reply left on a
// socket. A missing reply is recorded as a failure but doesn't stop the test: the caller gets an
// empty response and its own checks fail too.
RawResponse round_trip(std::uint16_t port, const std::string& bytes) {
    RawClient c(port);
    c.send(bytes);
    auto r = c.read_response();
    EXPECT_TRUE(r) << bytes;
    return r.value_or(RawResponse{});
}

// The line carries its own CRLF, so header lines can be joined by plain concatenation, which also
// lets a test send Origin twice.
std::string origin_line(const char* origin) { return std::string("Origin: ") + origin + "\r\n"; }

// A simple GET, a preflight and a write, each with the case's origin: allowed origins are echoed,
// refused ones get 403 before any handler runs, so nothing is written.
void expect_origins(std::uint16_t port, std::initializer_list<OriginCase> cases) {
    test_support::TempWorkspace ws;
    int n = 0;
    for (const auto& c : cases) {
        auto ping = round_trip(port, request("GET", "/api/state/ping", origin_line(c.origin)));
        auto preflight = round_trip(port, request("OPTIONS", "/api/fs/write",
                                                  origin_line(c.origin) + "Access-Control-Request-Method: POST\r\n"));
        // Each case writes its own file (note0.md, note1.md and so on). With a shared name, the
        // file left by an allowed case would make the absence check of a later refused case fail.
        std::string name = "note" + std::to_string(n++) + ".md";
        std::string body = R"({"workDir":")" + ws.root().string() + R"(","path":")" + name + R"(","content":"x"})";
        auto write = round_trip(
            port, request("POST", "/api/fs/write", origin_line(c.origin) + "Content-Type: application/json\r\n", body));
        // Checked for both outcomes: the reply depends on Origin, so a cache must not hand one
        // origin's answer to another.
        EXPECT_NE(ping.headers["vary"].find("origin"), std::string::npos) << c.origin;
        if (c.allowed) {
            EXPECT_EQ(ping.status, 200u) << c.origin;
            EXPECT_EQ(ping.headers["access-control-allow-origin"], c.origin);
            EXPECT_EQ(preflight.status, 200u) << c.origin;
            EXPECT_EQ(preflight.headers["access-control-allow-origin"], c.origin);
            EXPECT_EQ(preflight.headers["access-control-allow-methods"], "*");
            EXPECT_EQ(write.status, 200u) << c.origin << write.body;
            EXPECT_EQ(write.headers["access-control-allow-origin"], c.origin);
            EXPECT_TRUE(std::filesystem::exists(ws.root() / name)) << c.origin;
        } else {
            for (const auto* r : {&ping, &preflight, &write}) {
                EXPECT_EQ(r->status, 403u) << c.origin;
                EXPECT_FALSE(r->has("access-control-allow-origin")) << c.origin;
                EXPECT_EQ(r->headers.at("content-type"), "text/plain; charset=utf-8");
                EXPECT_NE(r->body.find("origin"), std::string::npos) << r->body;
            }
            EXPECT_FALSE(std::filesystem::exists(ws.root() / name)) << c.origin;
        }
    }
}

class OriginCheck : public test_support::ServiceSuite {};

TEST_F(OriginCheck, LoopbackOriginsAreServedAndOthersRefused) {
    expect_origins(server->port(), {
                                       {"http://localhost:5173", true},
                                       {"tauri://localhost", true},
                                       {"http://notes.localhost", true},
                                       {"http://127.0.0.1:8080", true},
                                       {"http://[::1]:3000", true},
                                       {"https://evil.example", false},
                                       {"http://localhost.evil.example", false},
                                       {"http://127.0.0.1.evil.example", false},
                                       {"http://192.168.1.5:17890", false},
                                       {"null", false},
                                   });
}

// The ports where site servers find theirs: a tab of one may outlive this process's memory of it.
TEST_F(OriginCheck, LoopbackOriginsOnTheSiteServersPortsAreRefused) {
    // The rows pin both ends of the refused range: 10025 and 10124 are refused, while their
    // neighbours 10024 and 10125 are allowed.
    expect_origins(server->port(), {
                                       {"http://127.0.0.1:10025", false},
                                       {"http://localhost:10055", false},
                                       {"http://[::1]:10124", false},
                                       {"http://notes.localhost:10100", false},
                                       {"http://127.0.0.1:10024", true},
                                       {"http://localhost:10125", true},
                                   });
}

TEST_F(OriginCheck, RequestsWithoutOriginAreUnchanged) {
    auto ping = round_trip(server->port(), request("GET", "/api/state/ping"));
    EXPECT_EQ(ping.status, 200u);
    EXPECT_EQ(ping.headers["access-control-allow-origin"], "*");
}

TEST_F(OriginCheck, TwoOriginHeadersAreRefused) {
    // The first header alone would be admitted, so the 403 shows that a good first value doesn't
    // carry a second one through.
    auto r = round_trip(server->port(), request("GET", "/api/state/ping",
                                                origin_line("http://localhost") + origin_line("https://evil.example")));
    EXPECT_EQ(r.status, 403u);
}

class ListedOrigins : public test_support::ServiceSuite {
protected:
    // The list holds a space before null and an empty entry. The null row still has to be
    // admitted, so entries are trimmed before they are compared.
    static void SetUpTestSuite() { start({"QUILLO_ALLOWED_ORIGINS=https://notes.example, null,,http://b.example:81"}); }
};

TEST_F(ListedOrigins, ExactlyTheListedOriginsAreAddedToLoopback) {
    expect_origins(server->port(), {
                                       {"https://notes.example", true},
                                       {"null", true},
                                       {"http://b.example:81", true},
                                       {"http://localhost", true},
                                       {"https://notes.example:443", false},
                                       {"http://notes.example", false},
                                       {"http://b.example", false},
                                       {"https://evil.example", false},
                                   });
}

class AnyOrigin : public test_support::ServiceSuite {
protected:
    static void SetUpTestSuite() { start({"QUILLO_ALLOWED_ORIGINS=*"}); }
};

TEST_F(AnyOrigin, AStarAdmitsEveryOrigin) {
    // Even under the star the helper expects the origin itself to be echoed, not "*".
    expect_origins(server->port(), {{"https://evil.example", true}, {"null", true}, {"http://localhost", true}});
}

}  // namespace
