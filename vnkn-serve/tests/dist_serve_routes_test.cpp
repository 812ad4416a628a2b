// The dist server routes over a real service: start, stop and status, the folder and address a
// start takes, and what the started server answers, hostile requests included.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/utils/utils.hpp"
#include "service_suite.hpp"
#include "support/raw_http.hpp"
#include "support/silent_server.hpp"
#include "support/wait_for.hpp"

namespace dist_serve_routes_test {

namespace fs = std::filesystem;
using base::json::Value;
using test_support::RawClient;
using test_support::RawResponse;
using test_support::Reply;
using test_support::TempDir;
using test_support::TempWorkspace;

void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// "{dir}/{first two digits}/{next two digits}/{name}" of the SHA-256 of `name`: where an export
// keeps a page in hashed folders.
std::string hashed(const std::string& dir, const std::string& name) {
    const std::string h = base::utils::sha256(name);
    return dir + "/" + h.substr(0, 2) + "/" + h.substr(2, 2) + "/" + name;
}

std::uint16_t port_of(const std::string& listen) {
    return static_cast<std::uint16_t>(std::stoul(listen.substr(listen.rfind(':') + 1)));
}

RawResponse fetch(std::uint16_t port, std::string_view target, std::string_view host = "127.0.0.1") {
    RawClient client(port);
    client.send("GET " + std::string(target) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n\r\n");
    auto r = client.read_response();
    EXPECT_TRUE(r) << target;
    return r ? *r : RawResponse{};
}

class DistServeRoutes : public test_support::ServiceSuite {
protected:
    void SetUp() override {
        write(ws.root() / "__vantle/vantle.yaml", "");
        ASSERT_EQ(call("/workspace/open", ws.root()).status, 200u);
    }
    void TearDown() override {
        call("/publish/serve/stop", ws.root());
        call("/workspace/close", ws.root());
    }

    static Reply call(const std::string& route, const fs::path& dir) {
        return api().post(route, Value::object({{"workDir", dir.string()}}));
    }
    Reply start() const { return call("/publish/serve/start", ws.root()); }
    Reply status() const { return call("/publish/serve/status", ws.root()); }
    // The `data` of a successful answer.
    static Value data(const Reply& r) {
        EXPECT_EQ(r.status, 200u) << r.body;
        const Value v = r.json();
        const Value* d = v.find("data");
        return d ? *d : Value();
    }
    static std::string text(const Value& data, const char* key) {
        const Value* v = data.find(key);
        return v && v->is_string() ? v->as_string() : std::string();
    }

    // The publish log channel's lines from the `from`th on (the channel keeps the lines of earlier
    // tests), as one text.
    static std::size_t publish_log_size() {
        return api().get("/publish/log/snapshot").json().find("lines")->as_array().size();
    }
    static std::string publish_log(std::size_t from) {
        const Value snapshot = api().get("/publish/log/snapshot").json();
        const auto& all = snapshot.find("lines")->as_array();
        std::string lines;
        for (std::size_t i = from; i < all.size(); ++i) lines += all[i].as_string() + "\n";
        return lines;
    }

    void configure(std::string_view json) const { write(ws.root() / "__vantle/quillo/quillo.json", json); }
    // Starts the dist server on a port probed free, configured by `config(listen)`; answers the
    // address and the answer's data.
    std::pair<std::string, Value> start_on_a_free_port(
        const std::function<std::string(const std::string& listen)>& config) const {
        auto [port, answer] = started_on_a_free_port([&](std::uint16_t at) {
            configure(config(loopback(at)));
            return start();
        });
        return {loopback(port), data(answer)};
    }
    fs::path dist() const { return ws.root() / "__vantle/dist"; }
    // A small exported site: an index, a style sheet, a page in hashed folders.
    void export_site() const {
        write(dist() / "index.html", "<p>home</p>");
        write(dist() / "style.css", "body{}");
        write(dist() / hashed("posts", "hello.html"), "<p>hello</p>");
    }

    TempWorkspace ws;
};

TEST_F(DistServeRoutes, NothingRunningAnswersExactly) {
    EXPECT_EQ(status().body, R"({"ok":true,"data":{"running":false}})");
    EXPECT_EQ(call("/publish/serve/stop", ws.root()).body, R"({"ok":true})");
}

TEST_F(DistServeRoutes, StartBeforeAnyExportFindsTheDistFolderEmpty) {
    const Reply r = start();
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(r.code(), "dist_empty");
    EXPECT_EQ(r.message(), "请先导出站点（dist 目录为空）");
    EXPECT_TRUE(fs::is_directory(dist()));
    EXPECT_EQ(status().body, R"({"ok":true,"data":{"running":false}})");
}

TEST_F(DistServeRoutes, AHiddenFileIsEnoughToServe) {
    write(dist() / ".DS_Store", "");
    const Value d = data(start());
    EXPECT_EQ(text(d, "distDir"), dist().string());
    EXPECT_EQ(fetch(port_of(text(d, "listen")), "/__vantle/state/ping").body, "PONG");
}

TEST_F(DistServeRoutes, TheConfiguredListenAddress) {
    export_site();
    const auto [wanted, d] = start_on_a_free_port(
        [](const std::string& listen) { return R"({"publish":{"listen":"  )" + listen + R"(  "}})"; });
    EXPECT_EQ(text(d, "listen"), wanted);
    EXPECT_EQ(text(d, "url"), "http://" + wanted + "/");

    // Blank: a free port searched from 10055.
    configure(R"({"publish":{"listen":"   "}})");
    const Value searched = data(start());
    EXPECT_TRUE(text(searched, "listen").starts_with("127.0.0.1:")) << text(searched, "listen");
    EXPECT_GE(port_of(text(searched, "listen")), 10055u);
}

TEST_F(DistServeRoutes, TheRootUrlCarriesTheBasePrefix) {
    export_site();
    struct Case {
        const char* prefix_json;  // nullptr: no base prefix
        const char* path;         // after the origin
    };
    const Case cases[] = {
        {nullptr, "/"},          {R"("")", "/"},          {R"("/")", "/"}, {R"("/blog/")", "/blog/"},
        {R"("blog")", "/blog/"}, {R"(" a/b ")", "/a/b/"},
    };
    for (const Case& c : cases) {
        const std::string preview =
            c.prefix_json ? std::string(R"("preview":{"base_prefix":)") + c.prefix_json + "}," : "";
        const auto [listen, d] = start_on_a_free_port(
            [&](const std::string& at) { return "{" + preview + R"("publish":{"listen":")" + at + R"("}})"; });
        EXPECT_EQ(text(d, "url"), "http://" + listen + c.path) << (c.prefix_json ? c.prefix_json : "none");
        // The ping is not under the prefix.
        EXPECT_EQ(fetch(port_of(listen), "/__vantle/state/ping").body, "PONG");
    }
}

TEST_F(DistServeRoutes, AStartReplacesTheRunningServer) {
    export_site();
    const auto listen_at = [](const std::string& at) { return R"({"publish":{"listen":")" + at + R"("}})"; };
    const auto [first, one] = start_on_a_free_port(listen_at);
    ASSERT_EQ(text(one, "listen"), first);

    const auto [second, two] = start_on_a_free_port(listen_at);
    EXPECT_EQ(text(two, "listen"), second);
    EXPECT_FALSE(RawClient(port_of(first)).connected());
    EXPECT_EQ(fetch(port_of(second), "/").body, "<p>home</p>");

    const Value running = data(status());
    EXPECT_EQ(running.find("running")->as_bool(), true);
    EXPECT_EQ(text(running, "url"), text(two, "url"));
    EXPECT_EQ(text(running, "listen"), second);
    EXPECT_EQ(text(running, "distDir"), dist().string());

    // A failed start leaves nothing running either.
    fs::remove_all(dist());
    fs::create_directory(dist());
    EXPECT_EQ(start().code(), "dist_empty");
    EXPECT_FALSE(RawClient(port_of(second)).connected());
    EXPECT_EQ(status().body, R"({"ok":true,"data":{"running":false}})");
}

TEST_F(DistServeRoutes, AnotherFolderIsRefusedWhileAServerRuns) {
    export_site();
    const std::string listen = text(data(start()), "listen");
    TempWorkspace other;
    for (const char* route : {"/publish/serve/start", "/publish/serve/stop", "/publish/serve/status"}) {
        const Reply r = call(route, other.root());
        EXPECT_EQ(r.status, 400u) << route;
        EXPECT_EQ(r.code(), "workspace_not_open") << route;
        EXPECT_EQ(r.message(), "call /workspace/open first") << route;
    }
    EXPECT_EQ(fetch(port_of(listen), "/").body, "<p>home</p>");
    EXPECT_EQ(text(data(status()), "listen"), listen);
}

TEST_F(DistServeRoutes, ServesTheExportAndNothingBeyondIt) {
    export_site();
    write(ws.root() / "secret.md", "outside");
    write(dist() / "assets/pic.txt", "in a folder without an index");
    fs::create_symlink(ws.root() / "secret.md", dist() / "out.html");
    fs::create_symlink(ws.root(), dist() / "up");
    fs::create_directories((dist() / hashed("posts", "leak.html")).parent_path());
    fs::create_symlink(ws.root() / "secret.md", dist() / hashed("posts", "leak.html"));
    const std::uint16_t port = port_of(text(data(start()), "listen"));

    struct Case {
        const char* target;
        unsigned status;
        const char* body;  // nullptr: not compared
    };
    const Case cases[] = {
        {"/", 200, "<p>home</p>"},
        {"/style.css", 200, "body{}"},
        {"/posts/hello.html", 200, "<p>hello</p>"},
        {"/posts/missing.html?x=1", 404, "Not Found: /posts/missing.html?x=1"},
        // Nothing outside the dist folder, however the path is spelled.
        {"/../secret.md", 404, nullptr},
        {"/%2e%2e/secret.md", 404, nullptr},
        {"/%2E%2E/%2e%2e/secret.md", 404, nullptr},
        {"/posts/..%2f..%2f..%2fsecret.md", 404, nullptr},
        {"/out.html", 404, nullptr},
        {"/up/secret.md", 404, nullptr},
        {"/up/", 404, nullptr},
        {"/posts/leak.html", 404, nullptr},
        // No listing of a folder without an index page.
        {"/assets/", 404, nullptr},
    };
    for (const Case& c : cases) {
        const RawResponse r = fetch(port, c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        if (c.body) {
            EXPECT_EQ(r.body, c.body) << c.target;
        }
        EXPECT_EQ(r.body.find("outside"), std::string::npos) << c.target;
    }
    EXPECT_EQ(fetch(port, "/style.css").headers["content-type"], "text/css");

    // A page of a name rebound to 127.0.0.1 gets nothing; the loopback names and the bound address do.
    EXPECT_EQ(fetch(port, "/", "evil.example").status, 403u);
    EXPECT_EQ(fetch(port, "/", "evil.example:" + std::to_string(port)).status, 403u);
    for (const std::string& host : std::vector<std::string>{"localhost", "127.0.0.1:" + std::to_string(port),
                                                            "localhost:" + std::to_string(port)})
        EXPECT_EQ(fetch(port, "/", host).status, 200u) << host;
}

TEST_F(DistServeRoutes, TheApiIsClosedToPagesOfTheRunningServer) {
    export_site();
    const std::string port = std::to_string(port_of(text(data(start()), "listen")));
    const std::string other = std::to_string(test_support::free_port());
    // The status of the workspace asked from a page of `origin`.
    const auto status_from = [&](const std::string& origin) {
        RawClient client(server->port());
        const std::string body = Value::object({{"workDir", ws.root().string()}}).dump();
        client.send(test_support::request("POST", "/api/workspace/status",
                                          "Origin: " + origin + "\r\nContent-Type: application/json\r\n", body));
        auto r = client.read_response();
        return r ? r->status : 0u;
    };
    for (const std::string& origin : {"http://127.0.0.1:" + port, "http://localhost:" + port, "http://[::1]:" + port})
        EXPECT_EQ(status_from(origin), 403u) << origin;
    EXPECT_EQ(status_from("http://127.0.0.1:" + other), 200u);
    // A tab of the stopped server stays refused.
    call("/publish/serve/stop", ws.root());
    EXPECT_EQ(status_from("http://127.0.0.1:" + port), 403u);
}

TEST_F(DistServeRoutes, TheStopAbortsAServerThatDoesNotEndWithinThreeSeconds) {
    export_site();
    // A page far bigger than the socket buffers, asked for and never read: the server cannot
    // finish that answer, so it does not end on its stop signal.
    write(dist() / "big.bin", std::string(64 << 20, 'x'));
    const std::uint16_t port = port_of(text(data(start()), "listen"));
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string get = "GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(fd, get.data(), get.size(), MSG_NOSIGNAL), static_cast<ssize_t>(get.size()));
    char first;
    ASSERT_EQ(::recv(fd, &first, 1, MSG_PEEK), 1);  // the answer has begun

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(call("/publish/serve/stop", ws.root()).body, R"({"ok":true})");
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(3));
    // The aborted server has closed the connection it could not finish: what it sent is read
    // to the end (the port itself may serve a neighbouring test's server by now).
    std::vector<char> piece(1 << 16);
    ssize_t got = 1;
    while (got > 0) {
        pollfd readable{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&readable, 1, static_cast<int>(std::chrono::milliseconds(test_support::wait_guard).count())),
                  1);
        got = ::recv(fd, piece.data(), piece.size(), 0);
    }
    EXPECT_EQ(status().body, R"({"ok":true,"data":{"running":false}})");
    ::close(fd);
}

TEST_F(DistServeRoutes, AClientThatLeavesTakesItsStartWithIt) {
    export_site();
    const std::string body = Value::object({{"workDir", ws.root().string()}}).dump();
    // The ping of a start goes to a server that never answers, so the start ends at its 15 s ready
    // deadline unless the request is given up. The client leaves by ending its sending side, which
    // the service reads as a closed connection, and then reads what became of the start: a start
    // given up answers "request_gone", one that ran to its deadline "dist serve not ready". A
    // stalled machine can hold up the giving up that long: the start is made again.
    bool given_up = false;
    for (int attempt = 0; attempt < 3 && !given_up; ++attempt) {
        const test_support::SilentServer silent;
        const std::string silent_listen = silent.url("").substr(std::string("http://").size());
        configure(R"({"publish":{"listen":")" + silent_listen + R"("}})");
        const std::size_t from = publish_log_size();
        RawClient client(server->port());
        client.send(
            test_support::request("POST", "/api/publish/serve/start", "Content-Type: application/json\r\n", body));
        ASSERT_TRUE(
            test_support::wait_for([&] { return publish_log(from).find("dist serve starting") != std::string::npos; }));
        client.end_sending();
        const auto answer = client.read_response();
        ASSERT_TRUE(answer);
        given_up = answer->body.find(R"("code":"request_gone")") != std::string::npos;
        if (!given_up) {
            EXPECT_NE(answer->body.find("dist serve not ready"), std::string::npos) << answer->body;
        }
        ASSERT_TRUE(
            test_support::wait_for([&] { return publish_log(from).find("session ended") != std::string::npos; }));
        EXPECT_EQ(publish_log(from).find("dist serve ready"), std::string::npos);
        EXPECT_EQ(status().body, R"({"ok":true,"data":{"running":false}})");
    }
    EXPECT_TRUE(given_up) << "every start ran to its ready deadline";
}

TEST_F(DistServeRoutes, ThePublishLogCarriesTheServerSession) {
    export_site();
    const std::size_t from = publish_log_size();
    data(start());
    call("/publish/serve/stop", ws.root());
    const std::string lines = publish_log(from);
    std::size_t at = 0;
    for (const char* expected :
         {"session started", "dist serve starting", "dist serve ready", "dist serve stopped", "session ended"}) {
        at = lines.find(expected, at);
        EXPECT_NE(at, std::string::npos) << expected << " in order in\n" << lines;
        if (at == std::string::npos) break;
    }
    EXPECT_NE(lines.find(dist().string()), std::string::npos) << lines;
}

}  // namespace dist_serve_routes_test
