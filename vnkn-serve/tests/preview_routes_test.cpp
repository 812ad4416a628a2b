// The preview start and stop routes over a real service: start and stop of the open workspace with
// the preview log channel's lines and the Host guard of the site, the session errors of another
// folder, and a missing theme installed from a loopback asset CDN.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "service_suite.hpp"
#include "support/raw_http.hpp"
#include "support/wait_for.hpp"
#include "vantle_publish_core/testing/theme_support.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using test_support::Reply;
using test_support::TempWorkspace;

void put_file(const sfs::path& file, std::string_view text) {
    sfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A site of one note; with `theme`, a small local theme of the configured (default) name.
void write_workspace(const sfs::path& root, bool theme = true) {
    put_file(root / "__vantle/vantle.yaml", "config: {}\n");
    put_file(root / "notes/alpha.md", "---\nid: alpha\ntitle: Alpha\n---\nfirst\n");
    if (!theme) return;
    put_file(root / "__vantle/theme/paper/vantle-theme.yaml",
             "name: paper\nversion: 1.0.0\nrepository: r\ndefault_template: post.html\n");
    put_file(root / "__vantle/theme/paper/templates/post.html", "<!DOCTYPE html><title>{{ __post.title }}</title>");
}

std::uint16_t port_of(const std::string& listen) {
    return static_cast<std::uint16_t>(std::stoi(listen.substr(listen.rfind(':') + 1)));
}

// The service's status of `dir` asked from a page of `origin`.
unsigned status_from(std::uint16_t service_port, const std::string& origin, const sfs::path& dir) {
    test_support::RawClient client(service_port);
    const std::string body = R"({"workDir":")" + dir.string() + R"("})";
    client.send(test_support::request("POST", "/api/workspace/status",
                                      "Origin: " + origin + "\r\nContent-Type: application/json\r\n", body));
    auto r = client.read_response();
    return r ? r->status : 0;
}

std::optional<test_support::RawResponse> ping(std::uint16_t port, const std::string& host) {
    test_support::RawClient client(port);
    if (!client.connected()) return std::nullopt;
    client.send("GET /__vantle/state/ping HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    return client.read_response();
}

constexpr int kHeavyAssets = 30'000;
std::string heavy_asset(int i) { return "assets/a" + std::to_string(i) + ".txt"; }

class PreviewRoutes : public test_support::ServiceSuite {
protected:
    static void SetUpTestSuite() {
        cdn = new theme_test::Cdn;
        packages = new test_support::TempDir("quillo-packages");
        const sfs::path file = packages->path() / "blog.zip";
        theme_test::write_archive(file, {{"vantle-theme.yaml", theme_test::theme_yaml("blog", "1.2.0")},
                                         {"templates/post.html", "<main>{{ __post.title }}</main>"}});
        cdn->put("/pkg/blog.zip", test_support::TempDir::slurp(file));
        cdn->put("/themes/vantle/blog/latest.json",
                 R"({"name":"blog","owner":"vantle","version":"1.2.0","download_urls":[")" + cdn->url("/pkg/blog.zip") +
                     R"("]})");
        // A theme of many files, whose unpacking takes long enough to be caught in the middle.
        std::vector<theme_test::Entry> files{{"vantle-theme.yaml", theme_test::theme_yaml("heavy", "1.0.0")},
                                             {"templates/post.html", "<main>{{ __post.title }}</main>"}};
        for (int i = 0; i < kHeavyAssets; ++i) files.push_back({heavy_asset(i), "asset " + std::to_string(i) + "\n"});
        const sfs::path heavy = packages->path() / "heavy.tar.gz";
        theme_test::write_archive(heavy, files);
        cdn->put("/pkg/heavy.tar.gz", test_support::TempDir::slurp(heavy));
        cdn->put("/themes/vantle/heavy/latest.json",
                 R"({"name":"heavy","owner":"vantle","version":"1.0.0","download_urls":[")" +
                     cdn->url("/pkg/heavy.tar.gz") + R"("]})");
        // Every origin is allowed, to show that the preview's own origin is refused all the same.
        start({"QUILLO_ASSET_CDN_PRIMARY=" + cdn->base(), "QUILLO_ALLOWED_ORIGINS=*"});
    }
    static void TearDownTestSuite() {
        ServiceSuite::TearDownTestSuite();
        delete packages;
        delete cdn;
    }
    void TearDown() override { api().post("/workspace/close", Value::object({{"workDir", ws.str()}})); }

    static Reply call(const std::string& route, const sfs::path& dir, std::optional<Value> listen = std::nullopt) {
        Value body = Value::object({{"workDir", dir.string()}});
        if (listen) body.as_object()["listen"] = std::move(*listen);
        return api().post(route, body);
    }
    // A preview of `dir` on a port of its own, for tests that do not look at the address chosen:
    // previews of services in tests that run beside this one probe from 10025 too.
    static Reply start_on_own_port(const sfs::path& dir) {
        return started_on_a_free_port(
                   [&](std::uint16_t port) { return call("/preview/start", dir, Value(loopback(port))); })
            .second;
    }
    static Reply open(const sfs::path& dir) { return call("/workspace/open", dir); }
    static std::string preview_log() { return api().get("/preview/log/snapshot").body; }

    static inline theme_test::Cdn* cdn = nullptr;
    static inline test_support::TempDir* packages = nullptr;
    TempWorkspace ws;
};

TEST_F(PreviewRoutes, StartsAndStopsThePreviewOfTheOpenWorkspace) {
    write_workspace(ws.root());
    ASSERT_EQ(open(ws.root()).status, 200u);
    Reply idle = call("/preview/stop", ws.root());
    EXPECT_EQ(idle.status, 200u);
    EXPECT_EQ(idle.body, R"({"ok":true})");

    Reply started = call("/preview/start", ws.root(), Value());
    ASSERT_EQ(started.status, 200u) << started.body;
    const Value body = started.json();
    const std::string listen = body.find("data")->find("listen")->as_string();
    EXPECT_EQ(body.find("data")->find("url")->as_string(), "http://" + listen);
    auto own = ping(port_of(listen), listen);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->body, "PONG");
    auto foreign = ping(port_of(listen), "notes.example.com");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403u);
    const std::string log = preview_log();
    for (const char* line :
         {"session started", "preview listen chosen", "preview starting", "preview listening", "preview ready"})
        EXPECT_NE(log.find(line), std::string::npos) << line << " in " << log;

    Reply stopped = call("/preview/stop", ws.root());
    EXPECT_EQ(stopped.body, R"({"ok":true})");
    // Tests side by side probe the same ports, so the address may serve another preview by now:
    // the workspace's own status tells that its preview is gone.
    Reply status = call("/workspace/status", ws.root());
    ASSERT_EQ(status.status, 200u) << status.body;
    EXPECT_FALSE(status.json().find("data")->find("previewActive")->as_bool()) << status.body;
    EXPECT_NE(preview_log().find("preview stopped"), std::string::npos);
}

TEST_F(PreviewRoutes, PagesOfTheRunningPreviewMayNotCallTheApi) {
    write_workspace(ws.root());
    ASSERT_EQ(open(ws.root()).status, 200u);
    Reply started = start_on_own_port(ws.root());
    ASSERT_EQ(started.status, 200u) << started.body;
    const std::string port = std::to_string(port_of(started.json().find("data")->find("listen")->as_string()));
    const std::string other_port =
        std::to_string(port_of(started.json().find("data")->find("listen")->as_string()) + 1);
    struct Case {
        std::string origin;
        unsigned status;
    };
    for (const Case& c : {Case{"http://127.0.0.1:" + port, 403}, Case{"http://localhost:" + port, 403},
                          Case{"http://[::1]:" + port, 403}, Case{"http://127.0.0.1:" + other_port, 200},
                          Case{"https://notes.example.com", 200}})
        EXPECT_EQ(status_from(server->port(), c.origin, ws.root()), c.status) << c.origin;

    // A tab of the stopped preview stays refused.
    call("/preview/stop", ws.root());
    EXPECT_EQ(status_from(server->port(), "http://127.0.0.1:" + port, ws.root()), 403u);
}

TEST_F(PreviewRoutes, AFolderThatIsNotTheOpenWorkspaceIsRefused) {
    write_workspace(ws.root());
    TempWorkspace other;
    write_workspace(other.root());
    ASSERT_EQ(open(ws.root()).status, 200u);
    for (const char* route : {"/preview/start", "/preview/stop"}) {
        Reply r = call(route, other.root());
        EXPECT_EQ(r.status, 400u) << route;
        EXPECT_EQ(r.body,
                  R"({"ok":false,"error":{"code":"workspace_not_open","message":"call /workspace/open first"}})")
            << route;
    }
}

TEST_F(PreviewRoutes, AWorkspaceWithoutAThemeGetsTheConfiguredOneFromTheAssetCdn) {
    write_workspace(ws.root(), false);
    put_file(ws.root() / "__vantle/quillo/quillo.json", R"({"preview":{"theme":"blog"}})");
    ASSERT_EQ(open(ws.root()).status, 200u);

    Reply started = start_on_own_port(ws.root());
    ASSERT_EQ(started.status, 200u) << started.body;
    EXPECT_TRUE(sfs::is_regular_file(ws.root() / "__vantle/theme/blog/vantle-theme.yaml"));
    for (const char* dir : {"templates", "assets", "pages", "dcard"})
        EXPECT_TRUE(sfs::is_directory(ws.root() / "__vantle/extend" / dir)) << dir;
    EXPECT_NE(preview_log().find("blog"), std::string::npos) << preview_log();
    call("/preview/stop", ws.root());
}

// Entries of `dir` whose names start with `prefix`.
std::vector<sfs::path> entries_of(const sfs::path& dir, std::string_view prefix) {
    std::vector<sfs::path> out;
    std::error_code ec;
    for (sfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().native().starts_with(prefix)) out.push_back(it->path());
    return out;
}

// A service killed while it unpacks the configured theme leaves the install's staging folder
// beside the themes and its unpacked files in the install cache: the next preview start installs
// the theme all the same, and nothing of the killed install is left.
TEST_F(PreviewRoutes, AThemeInstallKilledWhileItUnpacksLeavesNothingInTheWay) {
    write_workspace(ws.root(), false);
    put_file(ws.root() / "__vantle/quillo/quillo.json", R"({"preview":{"theme":"heavy"}})");
    const sfs::path themes = ws.root() / "__vantle/theme";
    const sfs::path install_cache = ws.root() / "__vantle/cache/theme-install";
    {
        test_support::ServerProcess killed({"NO_COLOR=1", "QUILLO_ASSET_CDN_PRIMARY=" + cdn->base()});
        const test_support::Api own(killed.port());
        ASSERT_EQ(own.post("/workspace/open", Value::object({{"workDir", ws.str()}})).status, 200u);
        auto starting = std::async(std::launch::async, [&] {
            // Killed before its site server binds: the port it would probe for does not matter.
            return own.post("/preview/start", Value::object({{"workDir", ws.str()}}));
        });
        // The package's first file is unpacked, the others to come.
        ASSERT_TRUE(test_support::wait_for([&] {
            for (const auto& temp : entries_of(install_cache, "vnkp-theme-install-heavy-"))
                if (sfs::exists(temp / "extracted" / heavy_asset(0))) return true;
            return false;
        }));
        killed.child().signal(SIGKILL);
        starting.get();
    }
    ASSERT_FALSE(entries_of(themes, ".quillo-tmp-theme-heavy-").empty());
    ASSERT_FALSE(sfs::exists(themes / "heavy"));

    ASSERT_EQ(open(ws.root()).status, 200u);
    Reply started = start_on_own_port(ws.root());
    ASSERT_EQ(started.status, 200u) << started.body;
    EXPECT_TRUE(sfs::is_regular_file(themes / "heavy/vantle-theme.yaml"));
    EXPECT_TRUE(sfs::is_regular_file(themes / "heavy" / heavy_asset(kHeavyAssets - 1)));
    EXPECT_TRUE(entries_of(themes, ".quillo-tmp").empty());
    EXPECT_TRUE(entries_of(install_cache, "vnkp-theme-install-").empty());
    call("/preview/stop", ws.root());
}

}  // namespace
