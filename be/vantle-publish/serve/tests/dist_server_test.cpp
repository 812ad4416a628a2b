/*
 * Runs the dist server on a free loopback port and talks to it through a raw client, so that odd
 * targets and headers can be sent as written. The fixture lays out a small site, serve() starts
 * the server in a task, and stop() drops the channel sender and joins that task. The tests compare
 * the answers with the files and with the captured log lines. The host guard and the bind errors
 * are also tried without the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <variant>

#include "base/async/channel.hpp"
#include "base/async/runtime.hpp"
#include "base/http/site_router.hpp"
#include "hashed_page.hpp"
#include "serve/dist_server.hpp"
#include "support/raw_http.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_for.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"

namespace vantle_publish::serve {
namespace {

using test_support::RawResponse;

using test::hashed;

// Opens a new connection for one request, so an answer doesn't depend on what came before. When no
// response can be read, the test is marked failed and an empty one is returned.
RawResponse call(std::uint16_t port, std::string_view method, std::string_view target, std::string_view extra = {}) {
    test_support::RawClient client(port);
    client.send(test_support::request(method, target, extra));
    // A HEAD answer may announce a content-length without sending a body; the reader is told, or
    // it would wait for bytes that never come.
    auto r = client.read_response(method == "HEAD");
    EXPECT_TRUE(r) << method << " " << target;
    return r ? *r : RawResponse{};
}

// A small exported site in "dist" beside a secret outside it, served by the dist server on a free
// loopback port until the test ends.
class DistServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The log lines outlive a single test; those of earlier ones would spoil the counts.
        vpc_test::log_lines().clear();
        dir_.write("secret.html", "outside");
        dir_.write("dist/index.html", "<p>home</p>");
        dir_.write("dist/about/index.html", "<p>about</p>");
        dir_.write("dist/style.css", "body{}");
        dir_.write("dist/file.weird", "?");
        // Stored where hashed() puts them and not at dist/posts/hello.html, so a plain file lookup
        // misses and the fallback has to find them.
        dir_.write(hashed("dist/posts", "hello.html"), "<p>hashed hello</p>");
        dir_.write(hashed("dist/posts", "hello.HTML"), "<p>upper</p>");
        dir_.write(hashed("dist/posts", "bad.html"), "\xff\xfe");
        dir_.write(hashed("dist/a", "x%20y.html"), "<p>escaped</p>");
        dir_.write(hashed("dist/a", "%FF.html"), "<p>not utf-8</p>");
        // One link where a plain lookup meets it and, below, one under a hashed name; both point
        // out of dist and neither may be followed.
        std::filesystem::create_symlink(dir_ / "secret.html", dir_ / "dist/out.html");
        const auto leak = dir_ / hashed("dist/posts", "leak.html");
        std::filesystem::create_directories(leak.parent_path());
        std::filesystem::create_symlink(dir_ / "secret.html", leak);
    }
    void TearDown() override { stop(); }

    // Port 0 lets the system pick a free port, which local_address() then reports. The sender kept
    // in stop_ holds the server up; losing it ends serve_until.
    void serve(const std::string& folder) {
        auto bound = DistServer::bind(runtime_, folder, "127.0.0.1:0");
        ASSERT_TRUE(bound) << bound.error().display_chain();
        port_ = bound->local_address().port;
        auto [tx, rx] = base::async::channel<std::monostate>(1);
        stop_ = std::move(tx);
        task_.emplace(runtime_.spawn(DistServer::serve_until(std::move(*bound), std::move(rx))));
    }
    // Drops the stop sender and waits for the server to wind down.
    void stop() {
        // Dropping the sender is the stop signal, so it has to come before the join, which would
        // otherwise keep waiting. With task_ empty nothing is joined, so TearDown may call this
        // after a test already has.
        stop_.reset();
        if (task_) {
            auto done = task_->join();
            ASSERT_TRUE(done) << done.error().display_chain();
            EXPECT_TRUE(*done) << done->error().display_chain();
            task_.reset();
        }
    }

    std::string dist() const { return (dir_ / "dist").string(); }

    test_support::TempDir dir_{"dist-server"};
    base::async::Runtime runtime_;
    std::uint16_t port_ = 0;
    std::optional<base::async::ChannelSender<std::monostate>> stop_;
    std::optional<base::async::TaskHandle<base::Result<void>>> task_;
};

TEST_F(DistServerTest, AnswersEachPath) {
    serve(dist());
    struct Case {
        const char* target;
        unsigned status;
        const char* body;
        const char* content_type;  // nullptr: not compared
    };
    // The type tells the route: /about/ is plain file service and gets text/html, while the index
    // fallback for / and the hashed pages that are valid text add the charset.
    const Case cases[] = {
        {"/", 200, "<p>home</p>", "text/html; charset=utf-8"},
        {"/?x=1", 200, "<p>home</p>", "text/html; charset=utf-8"},
        {"/about/", 200, "<p>about</p>", "text/html"},
        {"/style.css", 200, "body{}", "text/css"},
        {"/__vantle/state/ping", 200, "PONG", "text/plain; charset=utf-8"},
        // Pages kept in hashed folders, their names hashed as sent.
        {"/posts/hello.html", 200, "<p>hashed hello</p>", "text/html; charset=utf-8"},
        {"/a/x%20y.html", 200, "<p>escaped</p>", "text/html; charset=utf-8"},
        {"/a/%FF.html", 200, "<p>not utf-8</p>", "text/html; charset=utf-8"},
        // A hashed page that is no UTF-8 text: empty, typed by its path.
        {"/posts/bad.html", 404, "", "text/html"},
        // No folder part, a suffix in other case, nothing there: no hashed page.
        {"/hello.html", 404, "Not Found: /hello.html", nullptr},
        {"/posts/hello.HTML", 404, "Not Found: /posts/hello.HTML", nullptr},
        {"/a/b.html?x=1", 404, "Not Found: /a/b.html?x=1", nullptr},
        {"/missing.css", 404, "Not Found: /missing.css", nullptr},
        // Nothing leads out of the folder.
        {"/out.html", 404, "Not Found: /out.html", nullptr},
        {"/posts/leak.html", 404, "Not Found: /posts/leak.html", nullptr},
        {"/..%2fsecret.html", 404, "", nullptr},
        {"/posts/..%2f..%2fsecret.html", 404, "", nullptr},
    };
    for (const Case& c : cases) {
        const RawResponse r = call(port_, "GET", c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(r.body, c.body) << c.target;
        if (c.content_type) {
            EXPECT_EQ(r.headers.at("content-type"), c.content_type) << c.target;
        }
    }

    // A folder asked for without its slash is redirected, and the query stays behind the added
    // slash.
    const RawResponse folder = call(port_, "GET", "/about?x=1");
    EXPECT_EQ(folder.status, 307);
    EXPECT_EQ(folder.headers.at("location"), "/about/?x=1");
    const RawResponse head = call(port_, "HEAD", "/posts/hello.html");
    EXPECT_EQ(head.status, 200);
    // The length a GET body would have, 19 bytes here, though HEAD sends none.
    EXPECT_EQ(head.headers.at("content-length"), std::to_string(std::string("<p>hashed hello</p>").size()));

    const auto& logs = vpc_test::log_lines();
    const std::string from = "vantle_publish::serve|DEBUG|try fallback hash path, from: /posts/hello.html, to: ";
    EXPECT_EQ(logs.starting_with(from + hashed("posts", "hello.html")).size(), 2u);  // GET and HEAD
    EXPECT_TRUE(logs.starting_with("vantle_publish::serve|DEBUG|try fallback hash path, from: /hello.html").empty());
    EXPECT_TRUE(
        logs.starting_with("vantle_publish::serve|DEBUG|try fallback hash path, from: /posts/hello.HTML").empty());
    // Two requests ended at the index: / and /?x=1.
    EXPECT_EQ(logs.starting_with("vantle_publish::serve|INFO|try fallback index: " + dist() + "/index.html").size(),
              2u);
}

// The folder text may end in "/": the fallbacks and the type correction join without doubling it.
TEST_F(DistServerTest, FolderWithTrailingSlash) {
    // Two slashes at the end, so a join that cut just one would still show a double slash in the
    // logged paths.
    serve(dist() + "//");
    EXPECT_EQ(call(port_, "GET", "/posts/hello.html").body, "<p>hashed hello</p>");
    const RawResponse weird = call(port_, "GET", "/file.weird");
    EXPECT_EQ(weird.status, 200);
    // The suffix is unknown, so the type falls back to the generic binary one and a warning is
    // logged.
    EXPECT_EQ(weird.headers.at("content-type"), "application/octet-stream");
    const auto& logs = vpc_test::log_lines();
    EXPECT_EQ(logs.starting_with("vantle_publish::serve|WARN|detect mime failed: " + dist() + "/file.weird").size(),
              1u);
    EXPECT_EQ(call(port_, "GET", "/").body, "<p>home</p>");
    EXPECT_EQ(logs.starting_with("vantle_publish::serve|INFO|try fallback index: " + dist() + "/index.html").size(),
              1u);
    // The start lines show the settings as given: the folder with its slashes, and port 0 instead
    // of the port the system chose.
    EXPECT_EQ(logs.starting_with("vantle_publish::serve|INFO|work dir: " + dist() + "//").size(), 1u);
    EXPECT_EQ(logs.starting_with("vantle_publish::serve|INFO|listen at: http://127.0.0.1:0").size(), 1u);
}

// With no index file, / still tries the fallback and logs it, then answers 404 with an empty body
// and not the Not Found text.
TEST_F(DistServerTest, RootWithoutIndex) {
    std::filesystem::remove(dir_ / "dist/index.html");
    serve(dist());
    const RawResponse r = call(port_, "GET", "/");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "");
    EXPECT_TRUE(vpc_test::log_lines().wait_for(
        "vantle_publish::serve|INFO|try fallback index: " + dist() + "/index.html", test_support::wait_guard));
}

TEST_F(DistServerTest, AccessLogLines) {
    serve(dist());
    EXPECT_EQ(call(port_, "GET", "/__vantle/state/ping?a=1", "Referer: http://127.0.0.1/from\r\n").status, 200);
    EXPECT_EQ(call(port_, "POST", "/style.css").status, 405);
    // Bytes outside ASCII in the referer are logged as a dash, just like a missing one.
    EXPECT_EQ(call(port_, "GET", "/missing.css", "Referer: caf\xc3\xa9\r\n").status, 404);
    // Stopped first, so the server is done with the three requests before their lines are counted.
    stop();
    const auto lines = vpc_test::log_lines().starting_with("access_log|INFO|");
    ASSERT_EQ(lines.size(), 3u);
    const std::string expected[] = {
        "access_log|INFO| method=GET uri=/__vantle/state/ping?a=1 status=200 elapsed_time=",
        "access_log|INFO| method=POST uri=/style.css status=405 elapsed_time=",
        "access_log|INFO| method=GET uri=/missing.css status=404 elapsed_time=",
    };
    const std::string referers[] = {" referer=http://127.0.0.1/from", " referer=-", " referer=-"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].starts_with(expected[i])) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(referers[i])) << lines[i];
        // Seconds rounded up to whole milliseconds.
        const std::string elapsed =
            lines[i].substr(expected[i].size(), lines[i].size() - expected[i].size() - referers[i].size());
        // The text between the known start and end is the bare time, say 0.002; times 1000 that is
        // 2, and the small tolerance allows for binary fractions.
        const double seconds = std::stod(elapsed);
        EXPECT_GE(seconds, 0.0) << elapsed;
        EXPECT_NEAR(seconds * 1000.0, std::round(seconds * 1000.0), 1e-6) << elapsed;
    }
}

// A Host that isn't a loopback name gets 403, so a page from a foreign name that resolves to this
// machine can't read the site.
TEST_F(DistServerTest, ForeignHostIsRefused) {
    serve(dist());
    struct Case {
        const char* host;
        unsigned status;
    };
    // The port in Host isn't compared, as 80 and 9 show, and case doesn't matter. The last name
    // merely begins with a loopback address, so a prefix check would wrongly admit it.
    const Case cases[] = {{"localhost:80", 200},
                          {"127.0.0.1", 200},
                          {"[::1]:9", 200},
                          {"LOCALHOST", 200},
                          {"evil.example", 403},
                          {"evil.example:80", 403},
                          {"127.0.0.1.evil.example", 403}};
    for (const Case& c : cases) {
        test_support::RawClient client(port_);
        client.send("GET /style.css HTTP/1.1\r\nHost: " + std::string(c.host) + "\r\n\r\n");
        const auto r = client.read_response();
        ASSERT_TRUE(r) << c.host;
        EXPECT_EQ(r->status, c.status) << c.host;
        if (c.status == 403) {
            EXPECT_EQ(r->body.find("body{}"), std::string::npos);
        }
    }
}

// A folder asked for without its "/" is sent to a path of this server, whatever the spelling:
// no Location a browser takes for another host, control bytes answered 400.
TEST_F(DistServerTest, FolderRedirectsStayOnThisServer) {
    // Folders with these odd names really exist, so a 400 below comes from the refused redirect
    // and not from a missing page.
    for (const char* folder : {"evil.com", "\t/evil.com", "\r/evil.com", "\n/evil.com", "a b", "caf\xc3\xa9"})
        dir_.write(std::string("dist/") + folder + "/index.html", "<p>folder</p>");
    serve(dist());
    struct Case {
        const char* target;
        unsigned status;
        const char* location;
    };
    // Raw leading slashes shrink to one, because a browser reads two of them at the start of a
    // Location as another host. Escaped ones stay as sent, since they separate nothing there. The
    // backslash targets match no folder and get 404.
    const Case cases[] = {
        {"//evil.com", 307, "/evil.com/"},
        {"///evil.com?x=1", 307, "/evil.com/?x=1"},
        {"/%2F/evil.com", 307, "/%2F/evil.com/"},
        {"/%2f%2fevil.com", 307, "/%2f%2fevil.com/"},
        {"/evil.com", 307, "/evil.com/"},
        {"/a%20b", 307, "/a%20b/"},
        {"/caf%C3%A9", 307, "/caf%C3%A9/"},
        {"/%09/evil.com", 400, nullptr},
        {"/%0D/evil.com", 400, nullptr},
        {"/%0a/evil.com", 400, nullptr},
        {"/\\evil.com", 404, nullptr},
        {"/%5C/evil.com", 404, nullptr},
        {"/%5C%5Cevil.com", 404, nullptr},
    };
    for (const Case& c : cases) {
        const auto r = call(port_, "GET", c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        if (c.location) {
            EXPECT_EQ(r.headers.at("location"), c.location) << c.target;
        } else {
            EXPECT_FALSE(r.has("location")) << c.target;
        }
    }
}

// On an address other devices can reach the guard stays: it answers loopback names and the bound
// address itself, refuses every other Host, and says where it serves.
TEST(HostGuard, GuardsOnEveryAddress) {
    vpc_test::log_lines().clear();
    // Plays the site behind the guard. admit() is asked with a request head alone, so this test
    // needs no socket.
    auto inner =
        base::http::answer_with([](const base::http::Request&) { return base::http::Response::text(200, "ok"); });
    struct Case {
        base::http::SocketAddress bound;
        const char* host;
        bool admitted;
    };
    // A guard on an outside address admits that address and loopback names but not the
    // neighbouring address. Bound to the wildcard, it still admits loopback. The last case sends
    // no Host header and is admitted.
    const Case cases[] = {
        {{"192.0.2.10", 8080, false}, "evil.example", false},   {{"192.0.2.10", 8080, false}, "192.0.2.10:8080", true},
        {{"192.0.2.10", 8080, false}, "localhost:8080", true},  {{"192.0.2.10", 8080, false}, "192.0.2.11:8080", false},
        {{"0.0.0.0", 8080, false}, "evil.example:8080", false}, {{"0.0.0.0", 8080, false}, "127.0.0.1:8080", true},
        {{"127.0.0.1", 8080, false}, "evil.example", false},    {{"127.0.0.1", 8080, false}, nullptr, true},
    };
    for (const Case& c : cases) {
        base::http::RequestHead head;
        head.method = "GET";
        head.target = "/";
        if (c.host) head.headers.add("host", c.host);
        const auto admission = host_guard(c.bound, inner)->admit(head);
        const bool admitted = admission.kind == base::http::Admission::Kind::ReadBody;
        EXPECT_EQ(admitted, c.admitted) << c.bound.to_string() << " " << (c.host ? c.host : "(none)");
        if (!admitted) {
            EXPECT_EQ(admission.refusal.status, 403u);
        }
    }
    // One warning for each of the four guards built on the outside address, whether or not the
    // request was admitted; loopback gives none.
    EXPECT_EQ(vpc_test::log_lines().starting_with("vantle_publish::serve|WARN|serving on 192.0.2.10:8080").size(), 4u);
    EXPECT_EQ(vpc_test::log_lines().starting_with("vantle_publish::serve|WARN|serving on 127.0.0.1").size(), 0u);
}

// The channel can end the server in two ways, by a value or by the loss of its sender; both must
// finish the task and stop new connections.
TEST_F(DistServerTest, StopsOnSignalOrDroppedSender) {
    for (const bool send : {true, false}) {
        serve(dist());
        // An idle keep-alive connection does not hold the stop up.
        test_support::RawClient idle(port_);
        idle.send(test_support::request("GET", "/style.css"));
        ASSERT_TRUE(idle.read_response());
        std::monostate signal;
        if (send)
            ASSERT_EQ(stop_->try_send(signal), base::async::SendStatus::sent);
        else
            stop_.reset();
        // Joined here and not through stop(), which drops the sender first and would hide a signal
        // that had no effect.
        auto done = task_->join();
        ASSERT_TRUE(done && *done);
        task_.reset();
        stop_.reset();
        EXPECT_TRUE(idle.closed_within(test_support::wait_guard));
        EXPECT_FALSE(test_support::RawClient(port_).connected()) << "still accepting";
    }
}

// A listen text must be a numeric address with a numeric port: a host name, a missing port, a
// service name and empty text give the same error.
TEST(DistServerBind, ListenErrors) {
    base::async::Runtime runtime;
    test_support::TempDir dir("dist-bind");
    for (const char* listen : {"localhost:80", "127.0.0.1", "127.0.0.1:http", ""}) {
        auto bound = DistServer::bind(runtime, dir.str(), listen);
        ASSERT_FALSE(bound) << listen;
        EXPECT_EQ(bound.error().display_chain(), "invalid listen addr: invalid socket address syntax") << listen;
    }
    auto first = DistServer::bind(runtime, dir.str(), "127.0.0.1:0");
    ASSERT_TRUE(first);
    // The first server is still alive and holds its port, so binding the same address again has to
    // fail.
    auto second = DistServer::bind(runtime, dir.str(), first->local_address().to_string());
    EXPECT_FALSE(second);

    // The one-call form returns the same errors.
    auto [tx, rx] = base::async::channel<std::monostate>(1);
    // The sender tx is still held here, so the task ends because of the bad address and not
    // because of a shutdown.
    auto failed =
        runtime.spawn(preview_web_server_until_shutdown(runtime, dir.str(), "localhost:80", std::move(rx))).join();
    ASSERT_TRUE(failed);
    ASSERT_FALSE(*failed);
    EXPECT_EQ(failed->error().display_chain(), "invalid listen addr: invalid socket address syntax");
}

}  // namespace
}  // namespace vantle_publish::serve
