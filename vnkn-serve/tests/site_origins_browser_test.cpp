// A tab of a site server's page, as a hostile note or theme would keep it open (headless Chromium):
// it calls the API from the page's origin while the server runs, after it stops, after a new start
// on the same port and after the service itself restarted on its port. Every call is refused; a
// page of another loopback origin is served meanwhile, so the refusals are the policy's.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "service_suite.hpp"
#include "vantle_publish_core/testing/devtools_pipe.hpp"
#include "vantle_publish_core/testing/theme_support.hpp"

namespace site_origins_browser_test {

namespace sfs = std::filesystem;
using base::json::Value;
using vantle_publish_core::test::DevToolsPipe;

void write_file(const sfs::path& file, std::string_view text) {
    sfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A service of its own (it is restarted), a workspace with a small site and its export, a browser
// with a tab for the site's page and one for a page of another loopback origin.
class SiteOrigins : public ::testing::Test {
protected:
    void SetUp() override {
        program_ = DevToolsPipe::browser();
        if (!program_) GTEST_SKIP() << "chromium is not installed (bash scripts/setup.sh --test)";
        const sfs::path v = ws_.root() / "__vantle";
        write_file(v / "vantle.yaml", "config: {}\n");
        write_file(v / "theme/paper/vantle-theme.yaml",
                   "name: paper\nversion: 1.0.0\nrepository: r\ndefault_template: post.html\n");
        write_file(v / "theme/paper/templates/index.html", "<!DOCTYPE html><title>Index</title>");
        write_file(v / "theme/paper/templates/post.html", "<!DOCTYPE html><title>{{ __post.title }}</title>");
        write_file(v / "dist/index.html", "<!DOCTYPE html><title>Home</title>");
        write_file(ws_.root() / "notes/alpha.md", "---\nid: alpha\ntitle: Alpha\n---\nfirst\n");
        service_.emplace(std::vector<std::string>{"NO_COLOR=1"});

        base::http::TestReply page{.body = "<!DOCTYPE html><title>Editor</title>"};
        page.headers.set("content-type", "text/html");
        elsewhere_.put("/editor.html", std::move(page));
        browser_.emplace(*program_);
        ASSERT_TRUE(browser_->started());
        auto site = browser_->open_page();
        auto editor = browser_->open_page();
        ASSERT_TRUE(site && editor);
        site_tab_ = *site;
        editor_tab_ = *editor;
        ASSERT_TRUE(browser_->navigate(editor_tab_, elsewhere_.url("/editor.html")));
    }
    void TearDown() override {
        browser_.reset();
        if (service_) {
            call("/preview/stop");
            call("/publish/serve/stop");
            call("/workspace/close");
        }
    }

    test_support::Reply call(const std::string& route) {
        return test_support::Api(service_->port()).post(route, Value::object({{"workDir", ws_.root().string()}}));
    }
    // A service on the same port, as after a restart: nothing of the old one is left.
    void restart_service() {
        const std::uint16_t port = service_->port();
        service_.reset();
        service_.emplace(port, std::vector<std::string>{"NO_COLOR=1"});
    }
    // What the tab's own origin gets when it writes `name` outside the workspace through the API:
    // "refused" when the fetch fails (no CORS answer), else the status.
    std::string write_from(const std::string& tab, const std::string& name) {
        const std::string api = "http://127.0.0.1:" + std::to_string(service_->port()) + "/api/fs/write";
        const std::string body =
            R"({"workDir":")" + outside_.path().string() + R"(","path":")" + name + R"(","content":"owned"})";
        auto outcome = browser_->evaluate(
            tab, "fetch('" + api + "', {method: 'POST', headers: {'Content-Type': 'application/json'}, body: '" + body +
                     "'}).then(r => String(r.status)).catch(() => 'refused')");
        return outcome && outcome->is_string() ? outcome->as_string() : std::string("no answer");
    }
    // The site tab is refused and leaves nothing behind; the other origin is served.
    void expect_refused(const std::string& when) {
        const std::string name = "site-" + when;
        EXPECT_EQ(write_from(site_tab_, name), "refused") << when;
        EXPECT_FALSE(sfs::exists(outside_.path() / name)) << when;
        EXPECT_EQ(write_from(editor_tab_, "editor-" + when), "200") << when;
    }
    // After a stop and a start: the tab of the first server is refused, and so is one of the
    // server started again where that is elsewhere (another program can take a probed port
    // between the stop and the start).
    void expect_refused_started_again(const std::string& url, const std::string& again_url, const std::string& page) {
        expect_refused("started-again");
        if (again_url == url) return;
        ASSERT_TRUE(browser_->navigate(site_tab_, again_url + page));
        expect_refused("started-elsewhere");
    }

    std::optional<std::string> program_;
    test_support::TempWorkspace ws_;
    test_support::TempDir outside_{"quillo-outside"};
    std::optional<test_support::ServerProcess> service_;
    theme_test::Cdn elsewhere_;
    std::optional<DevToolsPipe> browser_;
    std::string site_tab_;
    std::string editor_tab_;
};

using PreviewOrigins = SiteOrigins;
using DistServeOrigins = SiteOrigins;

TEST_F(PreviewOrigins, APreviewTabCannotCallTheApiWhileItRunsNorAfterStopRestartOrServiceRestart) {
    ASSERT_EQ(call("/workspace/open").status, 200u);
    // The preview's own choice: a port probed from 10025.
    auto started = call("/preview/start");
    ASSERT_EQ(started.status, 200u) << started.body;
    const std::string url = started.json().find("data")->find("url")->as_string();
    ASSERT_TRUE(browser_->navigate(site_tab_, url + "/__vantle/state/ping"));
    expect_refused("running");

    ASSERT_EQ(call("/preview/stop").status, 200u);
    expect_refused("stopped");

    auto again = call("/preview/start");
    ASSERT_EQ(again.status, 200u) << again.body;
    expect_refused_started_again(url, again.json().find("data")->find("url")->as_string(), "/__vantle/state/ping");

    restart_service();
    expect_refused("service-restarted");
}

TEST_F(DistServeOrigins, ADistTabCannotCallTheApiWhileItRunsNorAfterStopRestartOrServiceRestart) {
    ASSERT_EQ(call("/workspace/open").status, 200u);
    // The dist server's own choice: a port probed from 10055.
    auto started = call("/publish/serve/start");
    ASSERT_EQ(started.status, 200u) << started.body;
    const std::string url = started.json().find("data")->find("url")->as_string();
    ASSERT_TRUE(browser_->navigate(site_tab_, url));
    expect_refused("running");

    ASSERT_EQ(call("/publish/serve/stop").status, 200u);
    expect_refused("stopped");

    auto again = call("/publish/serve/start");
    ASSERT_EQ(again.status, 200u) << again.body;
    expect_refused_started_again(url, again.json().find("data")->find("url")->as_string(), "");

    restart_service();
    expect_refused("service-restarted");
}

// A workspace's configured addresses are refused as origins from its open on, whether or not a
// server ever runs there, and stay refused after it is closed.
TEST_F(PreviewOrigins, TheOriginsAWorkspaceConfiguresAreRefusedWithoutAServer) {
    const std::uint16_t preview_port = test_support::free_port();
    const std::uint16_t dist_port = test_support::free_port();
    write_file(ws_.root() / "__vantle/quillo/quillo.json",
               R"({"preview":{"listen":"127.0.0.1:)" + std::to_string(preview_port) +
                   R"("},"publish":{"listen":"127.0.0.1:)" + std::to_string(dist_port) + R"("}})");
    const auto ping_status = [&](std::uint16_t port) {
        test_support::RawClient client(service_->port());
        client.send(test_support::request("GET", "/api/state/ping",
                                          "Origin: http://localhost:" + std::to_string(port) + "\r\n"));
        auto r = client.read_response();
        return r ? r->status : 0u;
    };
    EXPECT_EQ(ping_status(preview_port), 200u);
    ASSERT_EQ(call("/workspace/open").status, 200u);
    ASSERT_EQ(call("/workspace/close").status, 200u);
    EXPECT_EQ(ping_status(preview_port), 403u);
    EXPECT_EQ(ping_status(dist_port), 403u);
}

}  // namespace site_origins_browser_test
