/*
 * Drives a running service over loopback sockets with raw HTTP/1.1 bytes and checks the status,
 * headers and body that come back, so it covers the layers in front of the routes: Host check,
 * CORS, routing, body limits and framing. Tests that need one answer go through a helper that
 * opens a new connection per request. Tests about what follows on the same connection, or about
 * bytes sent in stages, hold their own client instead. The port comes from the server object that
 * the base suite provides.
 */
#include <gtest/gtest.h>

#include "service_suite.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::RawClient;
using test_support::RawResponse;
using test_support::request;

class HttpFront : public test_support::ServiceSuite {
protected:
    // Set head for a HEAD request, so that the reader does not wait for the body that
    // Content-Length announces. A failed read is recorded with the request bytes, and a default
    // response is returned so that the caller can go on without touching an empty optional.
    static RawResponse exchange(const std::string& bytes, bool head = false) {
        RawClient c(server->port());
        c.send(bytes);
        auto r = c.read_response(head);
        EXPECT_TRUE(r) << bytes;
        return r.value_or(RawResponse{});
    }
};

TEST_F(HttpFront, PingMetaAndApiDescription) {
    auto ping = exchange(request("GET", "/api/state/ping"));
    EXPECT_EQ(ping.status, 200u);
    EXPECT_EQ(ping.body, "PONG");
    EXPECT_EQ(ping.headers["content-type"], "text/plain; charset=utf-8");
    EXPECT_EQ(ping.headers["access-control-allow-origin"], "*");
    EXPECT_EQ(ping.headers["vary"], "origin, access-control-request-method, access-control-request-headers");

    auto meta = exchange(request("GET", "/api/meta"));
    EXPECT_EQ(meta.body, R"({"version":"0.8.1","buildNumber":21})");
    EXPECT_EQ(meta.headers["content-type"], "application/json");

    auto doc = exchange(request("GET", "/api/openapi.json"));
    EXPECT_EQ(doc.status, 200u);
    // The description is served as compact JSON on one line, and one path is kept out of it.
    EXPECT_EQ(doc.body.find('\n'), std::string::npos);
    EXPECT_NE(doc.body.find(R"("openapi":"3.1.0")"), std::string::npos);
    EXPECT_EQ(doc.body.find("/fs/file-meta"), std::string::npos);
}

TEST_F(HttpFront, UnknownPathsAreEmpty404sWithCors) {
    // Each path is a near miss of a route: no prefix, a trailing slash, a doubled slash, or an
    // encoded slash. %2F is not turned into a separator before routing, and the CORS header is
    // present although no route matched.
    for (const char* path :
         {"/state/ping", "/api/state/ping/", "/api", "/api/", "/api/nope", "/api//state/ping", "/api/state%2Fping"}) {
        auto r = exchange(request("GET", path));
        EXPECT_EQ(r.status, 404u) << path;
        EXPECT_EQ(r.body, "") << path;
        EXPECT_EQ(r.headers["access-control-allow-origin"], "*") << path;
    }
}

TEST_F(HttpFront, WrongMethodsAre405WithAllow) {
    // The body is valid JSON with the right type, so the method is the one thing left to refuse.
    auto post_on_get = exchange(request("POST", "/api/state/ping", "Content-Type: application/json\r\n", "{}"));
    EXPECT_EQ(post_on_get.status, 405u);
    EXPECT_EQ(post_on_get.headers["allow"], "GET,HEAD");
    EXPECT_EQ(post_on_get.body, "");
    auto get_on_post = exchange(request("GET", "/api/fs/read"));
    EXPECT_EQ(get_on_post.status, 405u);
    EXPECT_EQ(get_on_post.headers["allow"], "POST");
    // Passing true matters here as well, since an error answer to HEAD carries no body either.
    auto head_on_post = exchange(request("HEAD", "/api/fs/read"), true);
    EXPECT_EQ(head_on_post.status, 405u);
}

TEST_F(HttpFront, OptionsIsAnsweredByTheCorsLayer) {
    // The second path has no route and still gets 200, which shows that a preflight is answered
    // before routing. The Origin sent comes back as the allowed origin.
    for (const char* path : {"/api/fs/read", "/nowhere"}) {
        auto r = exchange(
            request("OPTIONS", path, "Origin: http://localhost:5173\r\nAccess-Control-Request-Method: POST\r\n"));
        EXPECT_EQ(r.status, 200u) << path;
        EXPECT_EQ(r.body, "");
        EXPECT_EQ(r.headers["access-control-allow-origin"], "http://localhost:5173");
        EXPECT_EQ(r.headers["access-control-allow-methods"], "*");
        EXPECT_EQ(r.headers["access-control-allow-headers"], "*");
    }
}

TEST_F(HttpFront, HeadOnGetRoutesHasNoBody) {
    RawClient c(server->port());
    c.send(request("HEAD", "/api/state/ping"));
    auto r = c.read_response(true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200u);
    // HEAD reports the length that GET would send: the four bytes of PONG.
    EXPECT_EQ(r->headers["content-length"], "4");
    // The second request goes out on the same connection. Had the server sent body bytes after the
    // HEAD answer, they would stand in front of this response and spoil its status line.
    c.send(request("GET", "/api/meta"));
    auto next = c.read_response();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200u);
}

TEST_F(HttpFront, HostHeaderMustNameThisLoopbackService) {
    struct Case {
        const char* host;
        unsigned status;
    };
    const Case cases[] = {{"127.0.0.1:1", 200},
                          {"localhost", 200},
                          {"[::1]:80", 200},
                          {"evil.example", 403},
                          {"127.0.0.1.evil.example", 403},
                          {"192.168.0.9:17890", 403}};
    for (const auto& c : cases) {
        auto r = exchange(std::string("GET /api/state/ping HTTP/1.1\r\nHost: ") + c.host + "\r\n\r\n");
        EXPECT_EQ(r.status, c.status) << c.host;
        if (c.status == 403) {
            EXPECT_NE(r.body.find("Host"), std::string::npos);
        }
    }
}

TEST_F(HttpFront, BodiesAreRefusedBeforeTheRoute) {
    const std::string json = "Content-Type: application/json\r\n";
    // The media type is checked first, and a missing header counts the same as a wrong one.
    auto no_type = exchange(request("POST", "/api/fs/read", "", "{}"));
    EXPECT_EQ(no_type.status, 415u);
    EXPECT_EQ(no_type.body, "Expected request with `Content-Type: application/json`");
    EXPECT_EQ(no_type.headers["content-type"], "text/plain; charset=utf-8");
    EXPECT_EQ(exchange(request("POST", "/api/fs/read", "Content-Type: text/plain\r\n", "{}")).status, 415u);
    // The type is matched without regard to case, parameters are allowed, and a +json suffix is
    // enough. The test asks just for "not 415", because an empty object is refused later for other
    // reasons.
    for (const char* type : {"APPLICATION/JSON", "application/json; charset=utf-8", "application/problem+json"})
        EXPECT_NE(exchange(request("POST", "/api/fs/read", std::string("Content-Type: ") + type + "\r\n", "{}")).status,
                  415u)
            << type;

    // 2097153 is 2 * 1024 * 1024 + 1. No body byte is sent, so the refusal must come from the
    // declared length alone.
    auto too_long =
        exchange("POST /api/fs/read HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json + "Content-Length: 2097153\r\n\r\n");
    EXPECT_EQ(too_long.status, 413u);
    EXPECT_EQ(too_long.body, "Failed to buffer the request body: length limit exceeded");

    RawClient chunked(server->port());
    std::string big(2097152, ' ');
    chunked.send("POST /api/fs/read HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json + "Transfer-Encoding: chunked\r\n\r\n");
    // A chunked body declares no total, so the limit has to be met by counting. 200000 is
    // hexadecimal for 2097152, exactly the limit, and the next chunk adds one byte to reach
    // 2097153.
    chunked.send("200000\r\n" + big + "\r\n1\r\n \r\n0\r\n\r\n");
    auto over = chunked.read_response();
    ASSERT_TRUE(over);
    EXPECT_EQ(over->status, 413u);

    // zz is not a hexadecimal chunk size, so this is a framing error with 400, not a length error.
    // The rfind call at position 0 is a prefix test, which leaves the rest of the message free.
    auto broken = exchange("POST /api/fs/read HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json +
                           "Transfer-Encoding: chunked\r\n\r\nzz\r\n");
    EXPECT_EQ(broken.status, 400u);
    EXPECT_EQ(broken.body.rfind("Failed to buffer the request body: ", 0), 0u) << broken.body;

    // Exactly 2 MiB is read whole and reaches the route.
    auto exact = exchange(request("POST", "/api/fs/read", json, big));
    // Two mebibytes of spaces are not valid JSON, so the route still refuses them. What counts is
    // that neither the size nor the type was the reason.
    EXPECT_NE(exact.status, 413u);
    EXPECT_NE(exact.status, 415u);
}

TEST_F(HttpFront, FormFaultsAreRefusedAsPlainText) {
    const std::string json = "Content-Type: application/json\r\n";
    // Valid JSON of the wrong shape gives 422, while text that is not JSON gives 400. Column 2 is
    // the closing brace, where the parser learns that the field is missing; column 0 below means
    // that nothing was read.
    auto missing = exchange(request("POST", "/api/fs/list", json, "{}"));
    EXPECT_EQ(missing.status, 422u);
    EXPECT_EQ(missing.body,
              "Failed to deserialize the JSON body into the target type: missing field `workDir` at line 1 column 2");
    auto empty = exchange("POST /api/fs/list HTTP/1.1\r\nHost: 127.0.0.1\r\n" + json + "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(empty.status, 400u);
    EXPECT_EQ(empty.body, "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(empty.headers["content-type"], "text/plain; charset=utf-8");
    EXPECT_EQ(empty.headers["access-control-allow-origin"], "*");
}

TEST_F(HttpFront, ContinueOnlyWhenTheBodyWillBeRead) {
    RawClient c(server->port());
    c.send(
        "POST /api/fs/read HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
        "Expect: 100-continue\r\n\r\n");
    // The two body bytes are held back until the interim answer arrives, as a client that sends
    // Expect would do.
    ASSERT_TRUE(c.read_until("HTTP/1.1 100 Continue\r\n\r\n"));
    // Drops the interim answer, so that the next read starts at the final one.
    c.buffer().clear();
    c.send("{}");
    auto r = c.read_response();
    ASSERT_TRUE(r);
    EXPECT_NE(r->status, 415u);
    EXPECT_NE(r->status, 413u);

    // Without a Content-Type the refusal is known from the head alone. The first answer read must
    // therefore be 415 rather than 100, and the body is not sent.
    RawClient refused(server->port());
    refused.send("POST /api/fs/read HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n");
    auto answer = refused.read_response();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 415u);
}

TEST_F(HttpFront, RestOfPathParametersNeedAtLeastOneSegment) {
    // The first segment after content is the root and the rest is the relative path, here b/c.md.
    // An empty rest, with or without the trailing slash, does not match the route.
    EXPECT_NE(exchange(request("GET", "/api/ws/content/a/b/c.md")).status, 404u);
    EXPECT_EQ(exchange(request("GET", "/api/ws/content/a")).status, 404u);
    EXPECT_EQ(exchange(request("GET", "/api/ws/content/a/")).status, 404u);
}

TEST_F(HttpFront, LogSnapshotsAndStreams) {
    auto snap = exchange(request("GET", "/api/export/log/snapshot"));
    EXPECT_EQ(snap.status, 200u);
    EXPECT_EQ(snap.body, R"({"lines":[]})");
    RawClient c(server->port());
    c.send(request("GET", "/api/git/log/sse"));
    // An event stream has no end to wait for, so the test reads up to the blank line that closes
    // the head and inspects the raw text.
    ASSERT_TRUE(c.read_until("\r\n\r\n"));
    std::string head = c.buffer();
    EXPECT_NE(head.find("content-type: text/event-stream"), std::string::npos) << head;
    EXPECT_NE(head.find("cache-control: no-cache"), std::string::npos);
}

TEST_F(HttpFront, AmbiguousHeadsGet400AndNothingElseIsServed) {
    const char* heads[] = {
        "Transfer-Encoding: chunked, identity\r\n", "Transfer-Encoding: gzip\r\n",
        "Host: 127.0.0.1\r\n",  // a second Host
    };
    // A second request follows in the same send. If the server guessed where the first one ends
    // and went on, it would answer PONG; instead it must send a single 400 and close.
    for (const char* extra : heads) {
        RawClient c(server->port());
        c.send(std::string("POST /api/fs/read HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n") +
               extra + "\r\n" + request("GET", "/api/state/ping"));
        auto r = c.read_response();
        ASSERT_TRUE(r) << extra;
        EXPECT_EQ(r->status, 400u) << extra;
        EXPECT_TRUE(c.closed_within(20s)) << extra;  // far sooner than the 30 s head time-out
        EXPECT_EQ(c.buffer().find("PONG"), std::string::npos) << extra;
    }
}

TEST_F(HttpFront, UndecodablePathParametersAreRefusedAsPlainText) {
    const std::string root = "%2Ftmp";  // refused before any file is looked at
    struct Case {
        std::string target;
        const char* body;
    };
    // FF cannot occur in UTF-8, and C3 needs a continuation byte from 80 to BF, which 28 is not.
    // The message names the parameter that failed: the first two have a root that decodes to /tmp,
    // while the third has a sound relative path.
    const Case cases[] = {
        {"/api/ws/content/" + root + "/%FF.png", "Invalid URL: Invalid UTF-8 in `rel`"},
        {"/api/ws/content/" + root + "/a/%C3%28.md", "Invalid URL: Invalid UTF-8 in `rel`"},
        {"/api/ws/content/%FF%2Fx/a.png", "Invalid URL: Invalid UTF-8 in `root`"},
    };
    for (const auto& c : cases) {
        auto r = exchange(request("GET", c.target));
        EXPECT_EQ(r.status, 400u) << c.target;
        EXPECT_EQ(r.body, c.body) << c.target;
        EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
    }
}

}  // namespace
