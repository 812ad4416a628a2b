// The static export of a small workspace through a real preview server on loopback: the entry
// probe, the crawl into the dist folder, the extend pages, the rule files, the totals in the log,
// the search push after it, and the refusals that end an export.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/async/processors.hpp"
#include "base/http/server.hpp"
#include "base/http/site_router.hpp"
#include "base/http/test_server.hpp"
#include "config/config.hpp"
#include "export/duration.hpp"
#include "export/probe.hpp"
#include "render/reload.hpp"
#include "support/env_var.hpp"
#include "support/refusing_port.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish/export/export.hpp"
#include "vantle_publish/storage/fs_sync.hpp"
#include "vantle_publish_core/export/preview.hpp"
#include "vantle_publish_core/preview_http.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"

namespace export_site_test {

namespace fs = std::filesystem;
using base::http::TestReply;
using base::http::TestServer;
using vantle_publish::publish_runtime::PublishRuntime;
using vantle_publish::serve::ServeArgs;
using vantle_publish_core::preview_http::PreviewHandlers;
using vantle_publish_core::preview_http::PreviewServer;
using namespace std::chrono_literals;

// Notes that name no template are rendered with post.html, the default set here.
constexpr const char* kTheme =
    "name: t\nversion: 1.0.0\nrepository: https://example.com/t\ndefault_template: post.html\n";
// The links made here are how the crawl finds the notes: it starts at the index and follows them.
// Without the anchors the page totals in the tests below would fall to one.
constexpr const char* kIndex =
    "<title>Home</title>{% set r = posts() %}{% for p in r.items %}<a href=\"{{ p.url_path }}\">{{ p.title }}</a>"
    "{% endfor %}";
constexpr const char* kPost = "<title>{{ __post.title }}</title><div class=\"markdown-body\">{{ __post.title }}</div>";

// The extra text lands inside the front matter, before the closing dashes, so it must be whole
// lines that end in a newline, such as "template: broken.html\n".
std::string note(const std::string& id, const std::string& extra = "") {
    return "---\nid: " + id + "\ntitle: " + id + "\n" + extra + "---\nThe note " + id + ".\n";
}

// A workspace with a theme of two templates, served by the preview router on a free port.
class ExportSite : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the server and the runtime go before rt, whose
    // threads they use, and the folder goes after all of them.
    test_support::TempDir dir;
    ServeArgs args;
    base::async::Runtime rt{{.io_threads = 2, .blocking_threads = 4, .name = "export-test"}};
    std::shared_ptr<PublishRuntime> runtime;
    // Null until serve() has bound a port; the destructor and the absolute entry test check for
    // that.
    std::unique_ptr<base::http::Server> server;
    std::string origin;

    // The constructor just writes files. Nothing reads them until serve(), so a test can add
    // notes, replace the config or set args in between.
    ExportSite() {
        vpc_test::log_lines().clear();
        dir.write("__vantle/vantle.yaml", "config:\n  title: Site\n");
        dir.write("__vantle/theme/t/vantle-theme.yaml", kTheme);
        dir.write("__vantle/theme/t/templates/index.html", kIndex);
        dir.write("__vantle/theme/t/templates/post.html", kPost);
        // Calls a function that the template engine does not know, so a note that names this
        // template fails to render and is answered with status 500.
        dir.write("__vantle/theme/t/templates/broken.html", "{{ nothing_here() }}");
        dir.write("a.md", note("a"));
        dir.write("b.md", note("b"));
        args.work_dir = dir.str();
    }
    ~ExportSite() override {
        // Stopping here, with no grace period, ends request handling while the members it uses
        // still exist.
        if (server) server->stop(0ms, [] {});
    }

    template <class T>
    T run(base::async::Task<T> task) {
        // Blocks the test's thread until the task is done. Two results are in play: the outer one
        // tells whether the task ran to its end, and T is often a Result of its own, which the
        // caller still has to check.
        auto joined = rt.spawn(std::move(task)).join();
        EXPECT_TRUE(joined) << joined.error().display_chain();
        return std::move(*joined);
    }

    // The site of `args` loaded and served.
    void serve() {
        // The steps build on each other: config, then templates, then the default templates of the
        // index, then the render script, and the notes last. ASSERT_TRUE returns from the function
        // it stands in, which is why this one returns void.
        auto made = PublishRuntime::from_filesystem(args);
        ASSERT_TRUE(made) << made.error().display_chain();
        runtime = *made;
        auto yaml = vantle_publish::config::vantle_yaml_path(args);
        ASSERT_TRUE(yaml);
        auto configs = run(vantle_publish::config::hot_load_configs(rt, runtime, *yaml, nullptr));
        ASSERT_TRUE(configs) << configs.error().display_chain();
        auto templates = vantle_publish::render::reload_templates(*runtime);
        ASSERT_TRUE(templates) << templates.error().display_chain();
        vantle_publish::config::sync_index_default_templates(*runtime);
        auto script = vantle_publish::render::reload_js_render(*runtime);
        ASSERT_TRUE(script) << script.error().display_chain();
        // Loading can succeed without yielding a script, so the inner value is tested before it is
        // handed over.
        if (*script) runtime->update_js_render(std::move(**script));
        vantle_publish::storage::fs_sync::install_fs_sync(runtime, rt, 2);
        // Waits until the notes are indexed, so the index page lists them from the first request
        // on.
        auto indexed = run(runtime->fs_sync()->cold_start());
        ASSERT_TRUE(indexed) << indexed.error().display_chain();

        const auto engine = runtime->engine();
        auto router =
            std::make_shared<base::http::SiteRouter>(PreviewServer::router(engine, args.get_base_prefix(), rt));
        // Requests that match no route of the preview router end up here.
        router->fallback(PreviewHandlers::from_engine(engine, rt, "").not_found_or_index);
        auto bound = base::http::Server::bind({"127.0.0.1", 0, false}, router, {.event_loops = 2});
        ASSERT_TRUE(bound) << bound.error().message();
        server = std::move(*bound);
        server->start();
        // Port 0 lets the system pick a port, so the origin can be composed only after the bind,
        // from the address the server reports.
        origin = vantle_publish_core::export_::preview::preview_http_origin(
            "127.0.0.1:" + std::to_string(server->local_address().port));
    }

    // args is passed anew at each call, so a dist folder, worker count or start list set after
    // serve() still takes effect, while the runtime and router keep what they were built with.
    base::Result<bool> export_now() {
        return run(vantle_publish::export_::export_with_runtime(rt, args, origin + "/", runtime));
    }

    // The folder used when args.dist_dir is not set.
    fs::path dist() const { return dir / "__vantle/dist"; }
    // Paths are relative to the dist folder, and folders themselves are left out. The iterator
    // throws when the folder does not exist, so call this only after an export has got as far as
    // making it.
    std::vector<std::string> dist_files() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(dist()))
            if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), dist()).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> logged(const std::string& prefix) {
        return vpc_test::log_lines().starting_with(prefix);
    }
};

// The level and the text follow this prefix, so a test adds "INFO|" or "ERROR|" and the start of
// the message.
constexpr const char* kDriver = "vantle_publish::export|";
// The preview server's record of each page request.
constexpr const char* kPageRequests = "vantle_publish_core::render::page_http|DEBUG|GET: ";

using test_support::RefusingPort;

// Milliseconds are cut, not rounded: 999'999'999 ns gives 999 ms. The unit is chosen before
// rounding, so 59.9996 s stays in seconds and prints as 60.000 s. Zero parts after the largest
// unit are kept: 3600 s gives 1h 0m 0s, and 3725 s is 3600 + 2 * 60 + 5.
TEST(ExportDuration, PrefersMillisecondsThenSecondsThenMinutes) {
    struct Case {
        std::chrono::nanoseconds duration;
        std::string text;
    } cases[] = {
        {0ns, "0 ms"},  {999'999'999ns, "999 ms"}, {1500ms, "1.500 s"}, {59'999'600'000ns, "60.000 s"},
        {60s, "1m 0s"}, {3599s, "59m 59s"},        {3600s, "1h 0m 0s"}, {3725s, "1h 2m 5s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vantle_publish::export_::format_duration_prefer_ms(c.duration), c.text) << c.duration.count();
}

TEST(ExportProbe, PassesBelow400AndKeepsTheStartOfAFailingBody) {
    // Each character takes two bytes, so the body has 600 characters in 1200 bytes. The expected
    // 500 characters are 1000 bytes, which shows that the cut counts characters; a cut at 500
    // bytes would keep 250 of them.
    std::string long_body;
    for (int i = 0; i < 600; ++i) long_body += "\xC3\xA9";
    auto site = TestServer::start([&](const base::http::Request& request) {
                    const std::string target(request.head.target);
                    if (target == "/ok.html") return TestReply{.body = "fine"};
                    // A 304 has no page body but is below 400, so the probe passes.
                    if (target == "/docs/index.html") return TestReply{.status = 304};
                    if (target == "/teapot.html") return TestReply{.status = 418, .body = "short"};
                    return TestReply{.status = 404, .body = long_body};
                }).value();
    base::async::Runtime rt({.io_threads = 1, .blocking_threads = 1});
    // The surplus slashes must be trimmed: the targets the server records below begin with a
    // single one.
    const std::string origin = site->url("") + "//";
    std::string kept;
    for (int i = 0; i < 500; ++i) kept += "\xC3\xA9";
    // An entry may lack its leading slash or have blanks around it: " docs/index.html\n" is
    // requested as /docs/index.html. The error shows the URL after this tidying.
    struct Case {
        std::string entry;
        std::optional<std::string> error;
    } cases[] = {
        {"/ok.html", std::nullopt},
        {" docs/index.html\n", std::nullopt},
        {"teapot.html", "export entry page not ready: HTTP 418 " + site->url("/teapot.html") + "\nshort"},
        {"/missing.html", "export entry page not ready: HTTP 404 " + site->url("/missing.html") + "\n" + kept},
    };
    for (const auto& c : cases) {
        auto probed = rt.spawn(vantle_publish::export_::probe_entry_page(origin, c.entry)).join().value();
        if (!c.error) {
            EXPECT_TRUE(probed) << c.entry << ": " << probed.error().display_chain();
        } else {
            ASSERT_FALSE(probed) << c.entry;
            EXPECT_EQ(probed.error().message(), *c.error);
        }
    }
    const auto requests = site->requests();
    std::vector<std::string> targets;
    for (const auto& request : requests) targets.emplace_back(request.head.target);
    // One request per case, in order, so a failing answer is not retried.
    EXPECT_EQ(targets, (std::vector<std::string>{"/ok.html", "/docs/index.html", "/teapot.html", "/missing.html"}));

    const RefusingPort closed;
    // With no answer at all, the message names the URL and the connection failure is kept as a
    // cause beneath it.
    auto down = rt.spawn(vantle_publish::export_::probe_entry_page(closed.origin(), "/ok.html")).join().value();
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error().message(), "probe entry page failed: " + closed.origin() + "/ok.html");
    EXPECT_FALSE(down.error().causes().empty());
}

TEST_F(ExportSite, WithoutStartUrlsTheSiteIndexIsTheEntry) {
    args.nginx_map = args.vercel = args.publish_map = true;
    // The alias gives the redirect map a line that comes from a note, besides the one from the
    // project's config.
    dir.write("c.md", note("c", "url_alias:\n  - /old-c.html\n"));
    dir.write("__vantle/vantle.yaml", "config:\n  title: Site\nredirects:\n  - source: /from\n    destination: /to\n");
    serve();
    auto exported = export_now();
    ASSERT_TRUE(exported) << exported.error().display_chain();
    EXPECT_TRUE(*exported);
    const auto files = dist_files();
    for (const char* file :
         {"index.html", "nginx_redirect_url_map.conf", "nginx_rewrite_url_map.conf", "vercel.json", "publish_map.json"})
        EXPECT_NE(std::find(files.begin(), files.end(), file), files.end()) << file;
    EXPECT_GE(files.size(), 8u);  // the index, three notes, four rule files
    const std::string redirects = dir.read("__vantle/dist/nginx_redirect_url_map.conf");
    EXPECT_NE(redirects.find("/old-c.html\t"), std::string::npos) << redirects;
    // The project's redirects close the file, and no newline follows the last rule.
    EXPECT_TRUE(redirects.ends_with("/from\t/to;")) << redirects;
    EXPECT_EQ(dir.read("__vantle/dist/publish_map.json").substr(0, 1), "[");

    // The index and the notes a, b and c make four; rule files are not counted as pages.
    EXPECT_EQ(logged(std::string(kDriver) + "INFO|Total pages: "),
              (std::vector<std::string>{std::string(kDriver) + "INFO|Total pages: 4"}));
    EXPECT_EQ(logged(std::string(kDriver) + "ERROR|"), std::vector<std::string>{});
    EXPECT_EQ(logged(std::string(kDriver) + "INFO|Exported to: "),
              (std::vector<std::string>{std::string(kDriver) + "INFO|Exported to: " + dist().string()}));
    EXPECT_EQ(logged(std::string(kDriver) + "INFO|Elapsed time: ").size(), 1u);
    // The probe and the crawl each asked for the entry page.
    EXPECT_EQ(logged(std::string(kPageRequests) + "index.html,").size(), 2u);
}

TEST_F(ExportSite, AnEmptyStartListIsRefusedWithoutAProbe) {
    // An empty list is not the same as no list: without one the site index is the entry, while an
    // empty one is an error.
    args.start_urls = std::vector<std::string>{};
    serve();
    auto exported = export_now();
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error().display_chain(), "no entrypoints");
    // The server is up and records page requests, so an empty record shows that the refusal came
    // before the probe.
    EXPECT_EQ(logged(kPageRequests), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dist() / "index.html"));
}

TEST_F(ExportSite, ADistFolderThatCannotBeMadeEndsTheExportFirst) {
    serve();
    // A regular file cannot have children, so creating taken/dist must fail. The path is set after
    // serve(), which leaves loading the site undisturbed.
    dir.write("taken", "a file where the dist folder's parent would be");
    args.dist_dir = (dir / "taken/dist").string();
    auto exported = export_now();
    ASSERT_FALSE(exported);
    EXPECT_NE(exported.error().display_chain().find((dir / "taken/dist").string()), std::string::npos)
        << exported.error().display_chain();
    // The concurrency line is logged once the folder exists, so its absence shows how early the
    // export ended.
    EXPECT_EQ(logged(std::string(kDriver) + "INFO|export concurrency"), std::vector<std::string>{});
}

TEST_F(ExportSite, AnEntryUnderTheBasePrefixIsProbedBelowTheOrigin) {
    // Must be set before serve(), because the router is built with the prefix.
    args.base_prefix = "docs";
    // The origin carries no prefix, so the entry has to name it. The page then lands under the
    // same path in the dist folder, docs/index.html.
    args.start_urls = std::vector<std::string>{"docs/index.html"};
    serve();
    auto exported = export_now();
    ASSERT_TRUE(exported) << exported.error().display_chain();
    EXPECT_TRUE(*exported);
    EXPECT_TRUE(fs::is_regular_file(dist() / "docs/index.html"));
}

TEST_F(ExportSite, AnEntryPageThatIsMissingEndsTheExport) {
    // Pages that no template makes go to the render script, which knows none.
    dir.write("__vantle/theme/t/templates/vantle-render.js",
              "export function renderPage(name) { const e = new Error('no page ' + name); e.code = 'E404'; throw e; }\n"
              "export function renderDcard() { return ''; }\nexport function ping() {}\n");
    args.start_urls = std::vector<std::string>{"/missing.html"};
    serve();
    auto exported = export_now();
    ASSERT_FALSE(exported);
    // The top message names the step that failed; the status, URL and start of the body are in the
    // cause.
    EXPECT_EQ(exported.error().message(), "probe export entry page");
    ASSERT_EQ(exported.error().causes().size(), 1u);
    const std::string& cause = exported.error().causes().front();
    const std::string head = "export entry page not ready: HTTP 404 " + origin + "/missing.html\n";
    EXPECT_TRUE(cause.starts_with(head)) << cause;
    // At most 500 characters of the body are kept, and a UTF-8 character takes up to four bytes,
    // so 2000 bytes is the upper bound.
    EXPECT_LE(cause.size() - head.size(), 500u * 4);
    // The dist folder is made before the probe, so it exists but is empty.
    EXPECT_EQ(dist_files(), std::vector<std::string>{});
}

TEST_F(ExportSite, FailingPagesMakeTheResultFalseAndAreCountedByStatus) {
    dir.write("bad.md", note("bad", "template: broken.html\n"));
    dir.write("worse.md", note("worse", "template: broken.html\n"));
    serve();
    auto exported = export_now();
    // Two levels again: a page that fails to render does not end the export, which still succeeds
    // as a call but returns false.
    ASSERT_TRUE(exported) << exported.error().display_chain();
    EXPECT_FALSE(*exported);
    // Failures with the same status share one line, here 2 for the two broken notes. They are left
    // out of the total, which counts the index, a and b.
    EXPECT_EQ(logged(std::string(kDriver) + "ERROR|"),
              (std::vector<std::string>{std::string(kDriver) + "ERROR|Error HTTP-500: 2"}));
    EXPECT_EQ(logged(std::string(kDriver) + "INFO|Total pages: "),
              (std::vector<std::string>{std::string(kDriver) + "INFO|Total pages: 3"}));
    EXPECT_FALSE(logged("export_serve|ERROR|EXPORT_FAIL_SUMMARY").empty());
}

TEST_F(ExportSite, WithEverySwitchOffOnlyPagesAndExtendPagesAreWritten) {
    dir.write("__vantle/extend/pages/robots.txt", "User-agent: *\n");
    dir.write("__vantle/extend/pages/well-known/site.txt", "site");
    serve();
    auto exported = export_now();
    ASSERT_TRUE(exported) << exported.error().display_chain();
    // The index, the notes a and b, and the two extend files; a subfolder of the extend pages
    // keeps its place.
    EXPECT_EQ(dist_files().size(), 5u);
    EXPECT_EQ(dir.read("__vantle/dist/robots.txt"), "User-agent: *\n");
    EXPECT_EQ(dir.read("__vantle/dist/well-known/site.txt"), "site");
    for (const char* file :
         {"nginx_redirect_url_map.conf", "nginx_rewrite_url_map.conf", "vercel.json", "publish_map.json"})
        EXPECT_FALSE(fs::exists(dist() / file)) << file;
    EXPECT_EQ(logged(std::string(kDriver) + "INFO|Total pages: ").size(), 1u);
}

TEST_F(ExportSite, ExtendPagesThatCannotBeCopiedEndTheExportAfterTheCrawl) {
    // The crawl writes index.html as a file, so a folder of that name cannot be copied over it.
    dir.write("__vantle/extend/pages/index.html/inner.html", "a folder where the index page is");
    serve();
    auto exported = export_now();
    ASSERT_FALSE(exported);
    EXPECT_EQ(exported.error().message(), "copy extend pages failed");
    // The crawled page is still there, so the copy runs after the crawl and its failure does not
    // undo it.
    EXPECT_TRUE(fs::is_regular_file(dist() / "index.html"));
}

TEST_F(ExportSite, WorkerSettingsAreReported) {
    // A setting of 0 stands for half the available processors, but at least one: 8 give 4 workers,
    // and 1 gives 1.
    const std::size_t automatic = std::max<std::size_t>(base::async::available_processors() / 2, 1);
    struct Case {
        std::size_t setting;
        std::size_t workers;
    } cases[] = {{3, 3}, {0, automatic}};
    serve();
    for (const auto& c : cases) {
        // Both turns share one server and one log, so the log is emptied for the exact comparison
        // to see a single run.
        vpc_test::log_lines().clear();
        args.export_workers = c.setting;
        auto exported = export_now();
        ASSERT_TRUE(exported) << exported.error().display_chain();
        const std::string n = std::to_string(c.workers);
        EXPECT_EQ(logged(std::string(kDriver) + "INFO|export concurrency"),
                  (std::vector<std::string>{std::string(kDriver) +
                                            "INFO|export concurrency (BFS download / preview render cap / JsRender) "
                                            "export_workers=" +
                                            n + " js_render_workers=" + n}));
        // The crawl words its message differently for one worker, which the automatic setting
        // reaches on a small machine.
        const std::string crawl =
            c.workers >= 2 ? "export with " + n + " parallel workers" : "export with 1 worker (serial)";
        EXPECT_FALSE(vpc_test::log_lines().starting_with("vantle_publish_core::export").empty());
        // The part of the line between the prefix and the level is left open, so the end is
        // compared instead, with the level included to pin the whole message.
        bool seen = false;
        for (const auto& line : vpc_test::log_lines().starting_with("vantle_publish_core::export"))
            seen |= line.ends_with("|INFO|" + crawl);
        EXPECT_TRUE(seen) << crawl;
    }
}

TEST_F(ExportSite, AnAbsoluteEntryIsRefusedBeforeAnyRequestLeavesTheSite) {
    auto elsewhere =
        TestServer::start([](const base::http::Request&) { return TestReply{.body = "elsewhere"}; }).value();
    // The second entry begins with a blank, so blanks must be dropped before the check for an
    // absolute URL.
    for (const std::string& entry : {elsewhere->url("/index.html"), " " + elsewhere->url("/")}) {
        args.start_urls = std::vector<std::string>{entry};
        // The second turn reuses the running server, since the start list is read at each export.
        if (!server) serve();
        auto exported = export_now();
        ASSERT_FALSE(exported) << entry;
        EXPECT_EQ(exported.error().display_chain(), "not support absolute url entrypoint");
    }
    // Counts connections and not just requests, so even an opened socket would fail the test.
    EXPECT_EQ(elsewhere->connection_count(), 0u);
}

// The search service: the reset and the settings succeed when `up`, records are taken (201).
TestReply search_service(const base::http::Request& request, bool up) {
    const std::string target(request.head.target);
    // With up false, the clear request gets a 500 and the push fails at that step; records would
    // be accepted in either case.
    if (target.ends_with("/clear") || target.ends_with("/settings"))
        return TestReply{.status = up ? 200u : 500u, .body = "{\"taskID\":1}"};
    return TestReply{.status = 201, .body = "{\"objectID\":\"x\"}"};
}

TEST_F(ExportSite, TheSearchPushIsLoggedAndNeverChangesTheResult) {
    dir.write("__vantle/vantle.yaml",
              "config:\n  title: Site\n  algolia:\n    push_on_export: true\n    app_id: App1\n    api_key: search\n"
              "    admin_key: admin\n    index_name: notes\n    url_base: https://notes.example\n");
    // The broken note makes the expected result false in both turns, so neither a successful nor a
    // failed push may alter it.
    dir.write("bad.md", note("bad", "template: broken.html\n"));
    serve();
    struct Case {
        bool up;
        std::string logged;
    } cases[] = {
        {true, "INFO|Algolia push: pages_ok=3, chunks=3, elapsed="},
        {false, "ERROR|Algolia push failed (export still succeeded): failed to clear index notes: "},
    };
    for (const auto& c : cases) {
        vpc_test::log_lines().clear();
        // The second turn must not find pages left by the first.
        fs::remove_all(dist());
        auto search =
            TestServer::start([up = c.up](const base::http::Request& r) { return search_service(r, up); }).value();
        // Points the push at the local service of this turn. The variable lives inside the loop
        // body, so each turn sets it anew for a new port.
        test_support::EnvVar base_url("VANTLE_ALGOLIA_BASE_URL", search->url(""));
        auto exported = export_now();
        ASSERT_TRUE(exported) << exported.error().display_chain();
        EXPECT_FALSE(*exported) << c.logged;
        EXPECT_FALSE(search->requests().empty());
        const auto lines = logged(std::string(kDriver) + c.logged);
        ASSERT_EQ(lines.size(), 1u) << c.logged;
        // The admin key from the config must not show up in the log line, including the failure
        // text.
        EXPECT_EQ(lines.front().find("admin"), std::string::npos) << lines.front();
        // The elapsed time is logged even after a failed push, so the export ran on to its end.
        EXPECT_EQ(logged(std::string(kDriver) + "INFO|Elapsed time: ").size(), 1u);
    }
}

}  // namespace export_site_test
