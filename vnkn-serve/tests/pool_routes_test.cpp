// Routes on the blocking pool, served in this process: units that fail instead of answering, and
// a clone whose client goes away.

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "base/async/oneshot.hpp"
#include "base/async/runtime.hpp"
#include "base/http/server.hpp"
#include "base/http/test_server.hpp"
#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "httpd/pool_work.hpp"
#include "httpd/router.hpp"
#include "quillo_utils/os_path.hpp"
#include "routes.hpp"
#include "support/raw_http.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_for.hpp"
#include "vnkn_serve/git/clone.hpp"
#include "vnkn_serve/task_cancel.hpp"

namespace {

namespace httpd = vnkn_serve::httpd;
using namespace std::chrono_literals;
using base::http::Response;
using test_support::RawClient;
using test_support::TempDir;

// A router over `routes` on a loopback server of its own.
class Served {
public:
    // Port 0 lets the system pick a free port, so servers in one process don't collide; port()
    // reads the chosen one back. A failed bind throws, since a constructor has no result to return
    // and the test can't go on without a server.
    Served(const std::vector<httpd::Route>& routes, httpd::Router::RunBlocking run_blocking) {
        httpd::AppState state{std::make_shared<const httpd::ServeArgs>()};
        base::http::SocketAddress address{"127.0.0.1", 0, false};
        // The handlers and the work they start go the same way here.
        auto router = std::make_shared<httpd::Router>(state, routes, address, run_blocking, run_blocking);
        auto bound = base::http::Server::bind(address, router, {.event_loops = 1});
        if (!bound) throw std::runtime_error(bound.error().message());
        server_ = std::move(*bound);
        server_->start();
    }

    std::uint16_t port() const { return server_->local_address().port; }

    // An empty body is sent as "{}". If no reply arrives or it isn't JSON, the result is a default
    // Value, and the caller's checks decide the outcome.
    base::json::Value post(const std::string& path, const std::string& body) const {
        RawClient c(port());
        c.send(test_support::request("POST", path, "Content-Type: application/json\r\n", body.empty() ? "{}" : body));
        auto r = c.read_response();
        if (!r) return {};
        auto v = base::json::parse(r->body);
        return v ? *v : base::json::Value();
    }

private:
    std::unique_ptr<base::http::Server> server_;
};

// The path is given without the prefix: a route registered as /boom is reached at /api/boom.
httpd::Route blocking(std::string_view path, httpd::RouteHandler handler) {
    return httpd::Route{httpd::Method::Post, path, "test", httpd::Input::None, httpd::Exec::Blocking,
                        std::move(handler),  {}};
}

TEST(JoinError, Texts) {
    using Kind = httpd::JoinError::Kind;
    // A null text and an empty one differ: null leaves the "with message" part out, while "" still
    // prints a pair of quotes. Quotes and newlines in the text come out escaped.
    struct Case {
        Kind kind;
        std::uint64_t id;
        const char* text;  // null: none
        std::string message;
    };
    const Case cases[] = {
        {Kind::Panicked, 7, "disk \"full\"\n", R"(task 7 panicked with message "disk \"full\"\n")"},
        {Kind::Panicked, 8, "", R"(task 8 panicked with message "")"},
        {Kind::Panicked, 9, nullptr, "task 9 panicked"},
        {Kind::Cancelled, 10, nullptr, "task 10 was cancelled"},
    };
    for (const auto& c : cases) {
        httpd::JoinError error{c.kind, c.id, c.text ? std::optional<std::string>(c.text) : std::nullopt};
        EXPECT_EQ(error.message(), c.message);
    }
}

// Throws a standard exception, a string and an int from handlers on the pool. The first two carry
// text into the answer; the int has none to give, so its message ends after "panicked".
TEST(PoolRoutes, UnitsThatFailAnswerJoinError) {
    const std::vector<httpd::Route> routes = {
        blocking("/boom", [](const httpd::Call&) -> Response { throw std::runtime_error("disk \"full\""); }),
        blocking("/boom/text", [](const httpd::Call&) -> Response { throw std::string("lost"); }),
        blocking("/boom/int", [](const httpd::Call&) -> Response { throw 7; }),
        blocking("/fine", [](const httpd::Call&) { return Response::text(200, R"({"ok":true})", "application/json"); }),
    };
    // Declared before the server, because the server's callback refers to it; locals are destroyed
    // in reverse order, so the runtime outlives the server.
    base::async::Runtime runtime({.io_threads = 1, .blocking_threads = 2});
    Served served(routes, [&runtime](std::function<void()> work) { runtime.post_blocking(std::move(work)); });

    struct Case {
        std::string path;
        std::string pattern;  // of the message
    };
    // Parsing the reply has already undone the JSON escaping, so the backslashes matched here
    // belong to the message itself. The task number is left open because ids change from request
    // to request.
    const Case cases[] = {
        {"/api/boom", R"(task \d+ panicked with message "disk \\"full\\"")"},
        {"/api/boom/text", R"(task \d+ panicked with message "lost")"},
        {"/api/boom/int", R"(task \d+ panicked)"},
    };
    for (const auto& c : cases) {
        auto v = served.post(c.path, "");
        EXPECT_FALSE(v["ok"].as_bool()) << c.path;
        EXPECT_EQ(v["error"]["code"].as_string(), "join_error") << c.path;
        EXPECT_TRUE(std::regex_match(v["error"]["message"].as_string(), std::regex(c.pattern)))
            << c.path << ": " << v["error"]["message"].as_string();
    }
    // After three throwing units on a pool of two threads, a normal request must still be
    // answered.
    EXPECT_TRUE(served.post("/api/fine", "")["ok"].as_bool());
    // Every unit has its own task id.
    EXPECT_NE(served.post("/api/boom", "")["error"]["message"].as_string(),
              served.post("/api/boom", "")["error"]["message"].as_string());

    // A pool that drops the unit before it ran.
    Served dropping(routes, [](std::function<void()>) {});
    // The handler of this route would succeed, so the error can only come from the unit being
    // destroyed without running. The client must still get an answer rather than wait forever.
    auto v = dropping.post("/api/fine", "");
    EXPECT_EQ(v["error"]["code"].as_string(), "join_error");
    EXPECT_TRUE(std::regex_match(v["error"]["message"].as_string(), std::regex(R"(task \d+ was cancelled)")))
        << v["error"]["message"].as_string();
}

// Drives a clone into a remote that won't answer, drops the client, and checks that the target can
// be claimed again while the remote is still holding.
TEST(PoolRoutes, AbandonedCloneIsCancelledAndFreesItsTarget) {
    TempDir targets;
    // This and the flag below are declared before the remote, whose handler uses both by
    // reference.
    base::async::OneShot release_remote;
    std::atomic<bool> asked{false};
    // A remote that holds the clone's first request until the test lets it go.
    auto remote = base::http::TestServer::start([&](const base::http::Request&) {
        // Set before the wait, so the test learns that the clone is in flight while its request is
        // still being held.
        asked = true;
        // The limit keeps a failed test from blocking the remote for good if the release is never
        // fired.
        release_remote.wait_for(20s);
        return base::http::TestReply{.status = 404, .body = "no"};
    });
    ASSERT_TRUE(remote);
    base::async::Runtime runtime({.io_threads = 1, .blocking_threads = 4});
    Served served(httpd::route_table(),
                  [&runtime](std::function<void()> work) { runtime.post_blocking(std::move(work)); });

    const std::string target = targets.str() + "/copy";
    // The registry key is the normalized target path. The raw string could differ from it, and the
    // checks below would then ask about a job nobody registered.
    const std::string job = vnkn_serve::os_path::normalize_os_path(target);
    const auto kind = vnkn_serve::git::repo::CLONE_JOB_KIND;
    {
        // The connection lives only as long as this block; leaving it destroys the client, which
        // is what abandons the clone.
        RawClient client(served.port());
        std::string body = R"({"url":")" + (*remote)->url("/notes.git") + R"(","targetDir":")" + target + R"("})";
        client.send(test_support::request("POST", "/api/git/clone", "Content-Type: application/json\r\n", body));
        test_support::wait_for([&] { return asked.load(); });
        // Fatal on purpose: before the clone has reached the remote, the next check could find the
        // job not yet registered and claim it.
        ASSERT_TRUE(asked);
        EXPECT_FALSE(vnkn_serve::task_cancel::try_begin(kind, job));  // registered while it runs
    }
    // The client has gone while the remote still holds the clone: the job is no longer registered.
    EXPECT_TRUE(test_support::wait_for([&] {
        // A successful try registers the job for the test itself, so it must be ended at once, or
        // the second clone below would find its target busy.
        if (!vnkn_serve::task_cancel::try_begin(kind, job)) return false;
        vnkn_serve::task_cancel::end(kind, job);
        return true;
    }));
    // Fired only after the poll, so the job was given up because the client left and not because
    // the remote answered.
    release_remote.fire();

    // This clone is expected to fail as well, since its address isn't meant to serve a repository.
    // What matters is that the reason isn't "busy".
    auto again =
        served.post("/api/git/clone", R"({"url":"http://127.0.0.1:1/none.git","targetDir":")" + target + R"("})");
    EXPECT_FALSE(again["ok"].as_bool());
    EXPECT_NE(again["error"]["code"].as_string(), "busy");
    // The abandoned clone's job still answers its connection: it ends while the server is there.
    EXPECT_TRUE(runtime.stop(20s));
}

TEST(RouteTable, OnlyRoutesThatNeverTouchTheDiskRunOnTheIoThreads) {
    const std::set<std::string_view> in_memory = {
        "ping",
        "app_meta",
        "openapi_json",
        "workspace_log_sse",
        "workspace_log_snapshot",
        "preview_log_sse",
        "preview_log_snapshot",
        "export_log_sse",
        "export_log_snapshot",
        "git_log_sse",
        "git_log_snapshot",
        "publish_log_sse",
        "publish_log_snapshot",
    };
    // The comparison works both ways: an Io route that isn't listed fails, and so does a listed
    // route that runs on the pool. A new route that stays in memory has to be added to the set
    // when it is given Exec::Io.
    for (const auto& route : httpd::route_table())
        EXPECT_EQ(route.exec == httpd::Exec::Io, in_memory.contains(route.name)) << route.name;
}

}  // namespace
