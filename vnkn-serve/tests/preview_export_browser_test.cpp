// The export as a browser sees it once a web server serves the dist folder: a site under the base
// prefix /docs, exported with absolute and with relative links, served by nginx from the dist
// folder, browsed in headless Chromium from its home page; every same-origin link and resource of
// every page reached answers 200.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "base/json/value.hpp"
#include "export_site_fixture.hpp"
#include "support/port_owner.hpp"
#include "support/quillo_process.hpp"
#include "support/wait_for.hpp"
#include "vantle_publish_core/testing/devtools_pipe.hpp"

extern char** environ;

namespace preview_export_browser_test {

using base::json::Value;
using vantle_publish_core::test::DevToolsPipe;

constexpr const char* kNginx = "/usr/sbin/nginx";

// nginx serving `root` on a free loopback port, as a site host would serve an export: a path is
// the file, a folder's index.html, or the file with ".html" added. Another program may take a port
// probed free before nginx binds it: nginx then ends, and starts again on another port until it
// listens there itself.
class Nginx {
public:
    explicit Nginx(const std::filesystem::path& root) {
        for (int attempt = 0; attempt < 5 && !start(root); ++attempt) {}
    }
    ~Nginx() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    // Starts nginx on a port probed free; false when it ended first (the port was taken).
    bool start(const std::filesystem::path& root) {
        port_ = test_support::free_port();
        conf_.write("nginx.conf", "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + conf_.str() +
                                      "/nginx.pid;\nerror_log " + conf_.str() +
                                      "/error.log;\nevents {}\nhttp {\n  access_log off;\n  client_body_temp_path " +
                                      conf_.str() + "/body;\n  proxy_temp_path " + conf_.str() +
                                      "/proxy;\n  fastcgi_temp_path " + conf_.str() + "/fastcgi;\n  uwsgi_temp_path " +
                                      conf_.str() + "/uwsgi;\n  scgi_temp_path " + conf_.str() +
                                      "/scgi;\n  types { text/html html; text/css css; application/javascript js; }\n"
                                      "  server {\n    listen 127.0.0.1:" +
                                      std::to_string(port_) + ";\n    root " + root.string() +
                                      ";\n    location / { try_files $uri $uri/index.html $uri.html =404; }\n  }\n}\n");
        std::vector<std::string> args = {kNginx, "-p", conf_.str(), "-c", conf_.str() + "/nginx.conf"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, kNginx, nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
            return true;  // no nginx: the test sees nothing served
        }
        bool ended = false;
        test_support::wait_for([&] {
            ended = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
            return ended || test_support::listened_by_process(port_, pid_);
        });
        if (ended) pid_ = -1;
        return !ended;
    }

    test_support::TempDir conf_{"export-nginx"};
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

// The same-origin URLs a page links to or loads, without their fragments.
constexpr const char* kLinksOfPage = R"(
  Array.from(document.querySelectorAll('a[href], link[href], script[src], img[src]'))
    .map(e => new URL(e.href || e.src, location.href))
    .filter(u => u.origin === location.origin)
    .map(u => { u.hash = ''; return u.href; }))";

class ExportInBrowser : public ::testing::TestWithParam<bool> {};

TEST_P(ExportInBrowser, EveryLinkOfEveryPageAnswers) {
    const auto program = DevToolsPipe::browser();
    if (!program || ::access(kNginx, X_OK) != 0) GTEST_SKIP() << "needs chromium and nginx";
    const bool relative = GetParam();

    test_support::ExportWorkspace ws(3,
                                     "<html><head><title>{{ __post.title }}</title><link rel=\"stylesheet\" "
                                     "href=\"{{ asset_base_url(url='~/assets/site.css') }}\"></head><body>"
                                     "<a href=\"{{ base_url(url='~/') }}\">Home</a>{{ __post.title }}</body></html>");
    ws.write(
        "__vantle/theme/paper/templates/index.html",
        "<html><head><title>Home</title><link rel=\"stylesheet\" href=\"{{ asset_base_url(url='~/assets/site.css') "
        "}}\"></head><body>{% set r = posts() %}{% for p in r.items %}<a href=\"{{ p.url_path }}\">{{ p.title "
        "}}</a>{% endfor %}</body></html>");
    ws.configure(std::string(R"({"preview":{"base_prefix":"docs","relative_link":)") + (relative ? "true" : "false") +
                 "}}");
    test_support::ServerProcess quillo({"NO_COLOR=1"});
    const test_support::Api api(quillo.port());
    ASSERT_EQ(api.post("/workspace/open", Value::object({{"workDir", ws.str()}})).status, 200u);
    auto exported = api.post("/preview/export", Value::object({{"workDir", ws.str()}}));
    ASSERT_EQ(exported.status, 200u) << exported.body;

    Nginx nginx(ws.dist());
    DevToolsPipe browser(*program);
    ASSERT_TRUE(browser.started());
    auto page = browser.open_page();
    ASSERT_TRUE(page);

    std::deque<std::string> to_visit{nginx.origin() + "/docs/"};
    std::set<std::string> seen(to_visit.begin(), to_visit.end());
    std::set<std::string> pages;
    while (!to_visit.empty()) {
        const std::string url = to_visit.front();
        to_visit.pop_front();
        ASSERT_TRUE(browser.navigate(*page, url)) << url;
        auto status = browser.evaluate(*page, "fetch(location.href).then(r => r.status)");
        ASSERT_TRUE(status && status->is_u64()) << url;
        EXPECT_EQ(status->as_u64(), 200u) << url;
        pages.insert(url);
        auto links = browser.evaluate(*page, kLinksOfPage);
        ASSERT_TRUE(links && links->is_array()) << url;
        for (const auto& link : links->as_array()) {
            const std::string target = link.as_string();
            auto answer = browser.evaluate(*page, "fetch(" + Value(target).dump() + ").then(r => r.status)");
            ASSERT_TRUE(answer && answer->is_u64()) << target;
            EXPECT_EQ(answer->as_u64(), 200u) << target << " linked from " << url;
            if (!target.ends_with(".css") && seen.insert(target).second) to_visit.push_back(target);
        }
    }
    // The home page and the three notes, each reached through a link.
    EXPECT_EQ(pages.size(), 4u) << ::testing::PrintToString(pages);
}

INSTANTIATE_TEST_SUITE_P(Links, ExportInBrowser, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Relative" : "Absolute"; });

}  // namespace preview_export_browser_test
