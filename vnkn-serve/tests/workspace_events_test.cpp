// The change-event stream of the open workspace, through the service's router in this process
// (a short keep-alive, so nothing waits fifteen seconds).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/async/runtime.hpp"
#include "base/http/server.hpp"
#include "base/json/value.hpp"
#include "httpd/app_state.hpp"
#include "httpd/router.hpp"
#include "routes.hpp"
#include "support/raw_http.hpp"
#include "support/wait_for.hpp"
#include "vantle_publish/testing/watch_probe.hpp"
#include "workspace/manager.hpp"
#include "workspace_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::RawClient;
using test_support::TempWorkspace;

class WorkspaceEvents : public ::testing::Test {
protected:
    void SetUp() override {
        using namespace vnkn_serve::httpd;
        AppState state{std::make_shared<const ServeArgs>(), 200ms};
        manager = std::make_shared<vnkn_serve::workspace::WorkspaceManager>(
            vnkn_serve::workspace::ManagerServices{runtime, {}, {}});
        state.workspace = manager;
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

    // The open workspace's host is closed while the runtime still runs.
    void TearDown() override {
        for (const auto& dir : opened) runtime.spawn(manager->close(dir.string())).join();
    }

    std::string post(const std::string& route, const fs::path& dir) {
        if (route == "open") opened.push_back(dir);
        RawClient c(port);
        c.send(body_request(route, dir));
        auto r = c.read_response(false, 60s);
        return r ? r->body : std::string("no answer");
    }
    static std::string body_request(const std::string& route, const fs::path& dir) {
        const std::string body = base::json::Value::object({{"workDir", dir.string()}}).dump();
        return test_support::request("POST", "/api/workspace/" + route, "Content-Type: application/json\r\n", body);
    }

    base::async::Runtime runtime{{.io_threads = 2, .blocking_threads = 8}};
    std::shared_ptr<vnkn_serve::workspace::WorkspaceManager> manager;
    std::vector<fs::path> opened;
    std::unique_ptr<base::http::Server> server;
    std::uint16_t port = 0;
};

// A save right after the open answer reaches the index only if the folder is watched by then.
TEST_F(WorkspaceEvents, AWorkspaceIsWatchedOnceItsOpenAnswers) {
    TempWorkspace ws;
    std::ofstream(ws.root() / "__vantle/vantle.yaml") << "";
    const int before = watch_test::inotify_watch_count();
    ASSERT_NE(post("open", ws.root()).find(R"("ok":true)"), std::string::npos);
    EXPECT_GT(watch_test::inotify_watch_count(), before);
}

TEST_F(WorkspaceEvents, FramesChangesKeepsAliveSurvivesAReloadAndEndsWhenAnotherFolderOpens) {
    TempWorkspace ws;
    TempWorkspace next;
    for (const TempWorkspace* w : {&ws, &next}) std::ofstream(w->root() / "__vantle/vantle.yaml") << "";
    ASSERT_NE(post("open", ws.root()).find(R"("ok":true)"), std::string::npos);

    RawClient stream(port);
    stream.send(body_request("events/sse", ws.root()));
    ASSERT_TRUE(stream.read_until(":\n\n"));  // nothing happens: a keep-alive comment

    std::ofstream(ws.root() / "note.md") << "---\nid: n\n---\nbody\n";
    ASSERT_TRUE(stream.read_until(R"(event: change)"
                                  "\n"
                                  R"(data: {"kind":"create","path":"note.md",)"))
        << stream.buffer();
    ASSERT_TRUE(stream.read_until(R"(data: {"kind":"index","path":"",)")) << stream.buffer();

    // A changed configuration rebuilds the session; the stream goes on with the new host's events.
    fs::create_directories(ws.root() / "__vantle/quillo");
    std::ofstream(ws.root() / "__vantle/quillo/quillo.json") << R"({"preview":{"theme":"other"}})";
    ASSERT_NE(post("reload", ws.root()).find(R"("reloaded":true)"), std::string::npos);
    // The new host's watcher may not watch yet when the reload answers: write until it tells.
    stream.buffer().clear();
    int round = 0;
    const bool seen = test_support::wait_for([&] {
        std::ofstream(ws.root() / "later.md") << "later " << ++round << "\n";
        return stream.read_until(R"("path":"later.md")", 200ms);
    });
    ASSERT_TRUE(seen) << stream.buffer();

    ASSERT_NE(post("open", next.root()).find(R"("ok":true)"), std::string::npos);
    EXPECT_TRUE(stream.closed_within(test_support::wait_guard));
}

}  // namespace
