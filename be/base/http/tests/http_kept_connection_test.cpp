#include "base/async/runtime.hpp"
#include "base/http/client.hpp"
#include "base/http/kept_connection.hpp"
#include "base/http/test_server.hpp"
#include "support/refusing_port.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using base::http::ClientResponse;
using base::http::KeptConnection;
using base::http::Request;
using base::http::TestReply;
using base::http::TestServer;

namespace {

// The outcomes of GETs of `urls` one after the other on one connection, on `rt`: each a body
// (with the status when it is not 200) or an error chain.
std::vector<std::string> get_each(base::async::Runtime& rt, KeptConnection& connection, std::vector<std::string> urls,
                                  std::chrono::milliseconds timeout = 5s) {
    auto task = rt.spawn([](KeptConnection& c, std::vector<std::string> all,
                            std::chrono::milliseconds limit) -> boost::asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> out;
        for (std::string& url : all) {
            base::Result<ClientResponse> r = co_await c.get(std::move(url), limit);
            if (!r) {
                out.push_back(r.error().display_chain());
                continue;
            }
            std::string text = r->body;
            if (r->status != 200) text = std::to_string(r->status) + " " + text;
            if (auto tag = r->headers.get("X-Tag")) text += " [" + std::string(*tag) + "]";
            out.push_back(std::move(text));
        }
        co_return out;
    }(connection, std::move(urls), timeout));
    return task.join().value();
}

std::vector<base::http::Headers::Entry> fields_of(const Request& request) { return request.head.headers.entries(); }

}  // namespace

TEST(HttpKeptConnection, SendsTheRequestsOfLibcurlOnOneConnectionAndReadsEveryKindOfAnswer) {
    auto server = TestServer::start([](const Request& r) {
        TestReply reply{.body = "GET " + r.head.target};
        if (r.head.target == "/chunked") reply.chunked = true;
        if (r.head.target == "/missing") reply.status = 404;
        reply.headers.add("X-Tag", "tagged");
        return reply;
    });
    ASSERT_TRUE(server);
    // Declared after the runtime: a connection goes before the executor it was opened on.
    base::async::Runtime rt(base::async::RuntimeOptions{.io_threads = 1, .blocking_threads = 1});
    KeptConnection connection;
    EXPECT_EQ(
        get_each(rt, connection,
                 {(*server)->url("/a?x=1&y=%20"), (*server)->url("/chunked"), (*server)->url("/missing")}),
        (std::vector<std::string>{"GET /a?x=1&y=%20 [tagged]", "GET /chunked [tagged]", "404 GET /missing [tagged]"}));
    EXPECT_EQ((*server)->connection_count(), 1u);

    // The request of the shared client, field for field.
    ASSERT_TRUE(base::http::get((*server)->url("/a?x=1&y=%20")));
    const auto requests = (*server)->requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].head.target, requests[3].head.target);
    EXPECT_EQ(fields_of(requests[0]), fields_of(requests[3]));
    EXPECT_EQ(requests[0].head.method, "GET");
}

TEST(HttpKeptConnection, AConnectionTheServerClosedIsOpenedAgain) {
    auto server = TestServer::start([](const Request& r) { return TestReply{.body = r.head.target, .close = true}; });
    ASSERT_TRUE(server);
    // Declared after the runtime: a connection goes before the executor it was opened on.
    base::async::Runtime rt(base::async::RuntimeOptions{.io_threads = 1, .blocking_threads = 1});
    KeptConnection connection;
    EXPECT_EQ(get_each(rt, connection, {(*server)->url("/1"), (*server)->url("/2"), (*server)->url("/3")}),
              (std::vector<std::string>{"/1", "/2", "/3"}));
    EXPECT_EQ((*server)->connection_count(), 3u);
}

TEST(HttpKeptConnection, FailuresNameTheRequestAndTheNextRequestStillGoes) {
    auto slow = TestServer::start([](const Request&) { return TestReply{.body = "late", .delay = 10s}; });
    auto quick = TestServer::start([](const Request& r) { return TestReply{.body = r.head.target}; });
    ASSERT_TRUE(slow && quick);
    const test_support::RefusingPort refusing;
    // Declared after the runtime: a connection goes before the executor it was opened on.
    base::async::Runtime rt(base::async::RuntimeOptions{.io_threads = 1, .blocking_threads = 1});
    KeptConnection connection;
    const std::string late = (*slow)->url("/slow");
    const std::vector<std::string> out = get_each(
        rt, connection, {refusing.origin() + "/x", "https://127.0.0.1:1/y", late, (*quick)->url("/after")}, 300ms);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_TRUE(out[0].starts_with("http request failed: GET " + refusing.origin() + "/x: ")) << out[0];
    EXPECT_TRUE(out[1].starts_with("http request failed: GET https://127.0.0.1:1/y: not an http URL")) << out[1];
    EXPECT_TRUE(out[2].starts_with("http request timed out: GET " + late)) << out[2];
    EXPECT_EQ(out[3], "/after");
}

// Requests sent ahead go on the open connection behind the answers still to come and are read by
// their own get; a get of another URL reads the answers ahead of it first and keeps them; a
// connection the server closes takes what was sent ahead with it, and those gets ask again.
TEST(HttpKeptConnection, RequestsSentAheadAreAnsweredByTheirOwnGet) {
    auto server = TestServer::start([](const Request& r) {
        return TestReply{.body = "GET " + r.head.target, .close = r.head.target == "/close"};
    });
    ASSERT_TRUE(server);
    struct Step {
        bool ahead;  // send_ahead, else get
        std::string target;
        std::string outcome;  // the body, or whether it was sent ahead
    };
    const std::vector<Step> steps{
        {true, "/1", "not sent"},  // no connection open yet
        {false, "/1", "GET /1"},
        {true, "/2", "sent"},
        {true, "/3", "sent"},
        {true, "/4", "not sent"},  // two answers to come already
        {false, "/2", "GET /2"},
        {false, "/other", "GET /other"},  // reads the answer of /3 first
        {false, "/3", "GET /3"},
        {false, "/4", "GET /4"},
        {true, "/close", "sent"},
        {true, "/5", "sent"},
        {false, "/close", "GET /close"},
        {false, "/5", "GET /5"},  // asked again on a new connection
        {true, "/6", "sent"},
        {false, "/6", "GET /6"},
        {true, "/7", "sent"},
        {true, "/8", "sent"},
        {false, "/8", "GET /8"},  // reads the answer of /7 first
        {false, "/7", "GET /7"},
    };
    // Declared after the runtime: a connection goes before the executor it was opened on.
    base::async::Runtime rt(base::async::RuntimeOptions{.io_threads = 1, .blocking_threads = 1});
    KeptConnection connection;
    auto task = rt.spawn([](KeptConnection& c, const std::vector<Step>& all,
                            std::string origin) -> boost::asio::awaitable<std::vector<std::string>> {
        std::vector<std::string> out;
        for (const Step& step : all) {
            if (step.ahead) {
                out.push_back(co_await c.send_ahead(origin + step.target, 5s) ? "sent" : "not sent");
                continue;
            }
            base::Result<ClientResponse> r = co_await c.get(origin + step.target, 5s);
            out.push_back(r ? r->body : r.error().display_chain());
        }
        co_return out;
    }(connection, steps, (*server)->url("")));
    const std::vector<std::string> out = task.join().value();
    ASSERT_EQ(out.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(out[i], steps[i].outcome) << (steps[i].ahead ? "ahead " : "get ") << steps[i].target;
    EXPECT_EQ((*server)->connection_count(), 2u);
    // Each answer read ahead of its get was asked for once.
    std::map<std::string, int> asked;
    for (const Request& request : (*server)->requests()) ++asked[request.head.target];
    for (const char* target : {"/2", "/3", "/4", "/other", "/6", "/7", "/8"}) EXPECT_EQ(asked[target], 1) << target;
}
