/*
 * Exercises the preview site mostly through real HTTP requests. The PreviewSite fixture builds an
 * engine with posts in memory, a few small templates and two test doubles, and serves its router
 * on a loopback port. Extensions and ScriptPool can hold a render open, so the deadline tests
 * bring each request to a known point before the next step. Tests call set_site before serve,
 * because the version text is fixed when the router is built. The time-out setting and the build
 * information are checked by direct calls without a server.
 */
#include "vantle_publish_core/preview_http.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "base/async/runtime.hpp"
#include "base/async/semaphore.hpp"
#include "base/http/server.hpp"
#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "preview_http/management_pages.hpp"
#include "support/env_var.hpp"
#include "support/raw_http.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/js_render.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/page_renderer.hpp"
#include "vantle_publish_core/render/page_http.hpp"
#include "vantle_publish_core/testing/devtools_pipe.hpp"
#include "vantle_publish_core/testing/index_support.hpp"
#include "vantle_publish_core/testing/vexa_holder.hpp"

namespace vantle_publish_core::preview_http {
namespace {

using test_support::RawResponse;

// Extend pages: "/plain.html" answers without template or page id; "/slow.html" holds its render
// until the test lets it go.
class Extensions final : public engine::RenderExtensions {
public:
    ::vexa::Result<std::optional<base::json::Value>> serialize_post_for_vexa(const std::shared_ptr<render::RenderSite>&,
                                                                             const domain::SharedPost&, bool,
                                                                             const ::vexa::Args&) const override {
        return std::nullopt;
    }
    std::optional<std::string> read_extend_page(std::string_view path) const override {
        if (path == "/plain.html") return std::string("plain page");
        if (path != "/slow.html") return std::nullopt;
        std::unique_lock lock(mutex_);
        // Counted and announced before the wait, so wait_entered returns only once a render is
        // really inside this call.
        ++entered_;
        changed_.notify_all();
        // The wait gives up the mutex, which lets wait_entered and release take it. Since
        // released_ is never cleared, renders that come after the release pass straight through.
        changed_.wait(lock, [&] { return released_; });
        return std::string("slow page");
    }
    bool env_is_preview() const override { return true; }

    // Waits, without a time limit, until at least `count` renders have reached the slow page.
    void wait_entered(int count) const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_ >= count; });
    }
    // May be called again after a release; TearDown does so even when the test has already let the
    // page go.
    void release() const {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    // Mutable because the interface's methods are const, yet the double has to record what reaches
    // it.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int entered_ = 0;
    mutable bool released_ = false;
};

// The render script: "hang.html" never answers (its cancellation is recorded), every other page
// does not exist.
class ScriptPool final : public js_render::JsRender {
public:
    // Returns true for both kinds of page: the task counts as accepted, and a missing page is
    // reported through the reply.
    bool enqueue_task(js_render::TaskMeta task, js_render::ReplySender reply,
                      base::async::CancelToken token) const override {
        // Task names have no leading slash: a request for "/hang.html" arrives as "hang.html".
        if (task.name == "hang.html") {
            std::lock_guard lock(mutex_);
            // The sender is kept alive without being used, so the request goes on waiting until
            // its deadline.
            held_.push_back(std::move(reply));
            hang_token_ = token;
            queued_.notify_all();
            return true;
        }
        // Answered before this call returns. The message, such as "no nothing/here.html", is what
        // the tests look for in the error page.
        reply.try_send(
            std::unexpected(js_render::JsRenderFailure{js_render::JsRenderErrorCode::PageNotFound, "no " + task.name}));
        return true;
    }
    // Ten minutes, far beyond the five-second deadline of the tests, so it is the page request's
    // time-out that ends a hanging script.
    std::uint64_t recv_timeout_ms() const override { return 600'000; }
    const std::shared_ptr<js_render::JsRenderContextCache>& context_cache() const override { return cache_; }
    void shutdown() override {}

    // Waits until a hanging task has come in and returns its token, with which the test can
    // observe the cancellation.
    base::async::CancelToken wait_hang() const {
        std::unique_lock lock(mutex_);
        queued_.wait(lock, [&] { return hang_token_.has_value(); });
        return *hang_token_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable queued_;
    mutable std::vector<js_render::ReplySender> held_;
    // Empty until the first hanging task; a later one would overwrite it.
    mutable std::optional<base::async::CancelToken> hang_token_;
    std::shared_ptr<js_render::JsRenderContextCache> cache_ = js_render::make_context_cache();
};

class PreviewSite : public ::testing::Test {
protected:
    void SetUp() override {
        auto te = std::make_shared<::vexa::Vexa>();
        // "index.html" serves the site root and "post.html" ordinary posts. The name with a line
        // break cannot be sent as a header value, and "broken.html" reads a field of a variable
        // that is not defined, so each of these two leads to its own kind of error page.
        ASSERT_TRUE(
            te->add_raw_templates(std::map<std::string, std::string>{{"index.html", "site index"},
                                                                     {"post.html", "<p>{{ __post.title }}</p>"},
                                                                     {"bad\nname.html", "bad"},
                                                                     {"broken.html", "<p>{{ missing.x }}</p>"}}));
        engine->set_tpls(test::VexaHolder{te});
        engine->set_project_config(config::ProjectConfig{});
        engine->set_extensions(extensions);
        engine->set_js_render(scripts);
        page_renderer::attach_default_page_renderer(engine);
    }
    void TearDown() override {
        // Lets a render still blocked in read_extend_page finish before the server is stopped;
        // otherwise its thread would stay in that wait.
        extensions->release();
        // The pointer is null when a test ends before serve, as the browser test does when it is
        // skipped.
        if (server) server->stop(std::chrono::milliseconds(0), [] {});
    }

    void index_posts(std::vector<domain::PostItem> posts) {
        memory_index::snapshot::IndexRebuildInput in;
        in.posts = std::move(posts);
        // Used for posts whose front matter names no template.
        in.default_project_template = "post.html";
        index->reset_posts(std::move(in));
    }
    // Installs a new site configuration. Its version must be in place before serve, as the version
    // route keeps the text it finds then.
    void set_site(std::string base_prefix) {
        site::SiteConfig site;
        site.base_prefix = std::move(base_prefix);
        site.publish_version = "1.2.3";
        engine->replace_site(std::make_shared<const site::SiteConfig>(std::move(site)));
    }
    // The prefix given here shapes the page routes, while the fallback's redirect takes its prefix
    // from the site, so a test with a prefix sets both.
    void serve(std::string_view base_prefix,
               render::page_http::RenderPlace pages = render::page_http::RenderPlace::BlockingPool) {
        auto router =
            std::make_shared<base::http::SiteRouter>(PreviewServer::router(engine, base_prefix, runtime, pages));
        // Only the fallback is taken from this second set of handlers, so its empty version text
        // is never served.
        router->fallback(PreviewHandlers::from_engine(engine, runtime, "").not_found_or_index);
        // Port 0 lets the system choose a free port, which local_address then reports to the
        // clients.
        auto bound = base::http::Server::bind({"127.0.0.1", 0, false}, router, {.event_loops = 2});
        ASSERT_TRUE(bound) << bound.error().message();
        server = std::move(*bound);
        server->start();
    }
    RawResponse call(std::string_view target, std::string_view method = "GET") {
        test_support::RawClient client(server->local_address().port);
        client.send(test_support::request(method, target));
        // The reader must know about HEAD, whose response has no body even if its headers announce
        // a length.
        auto r = client.read_response(method == "HEAD", std::chrono::seconds(60));
        EXPECT_TRUE(r) << method << " " << target;
        // A missing response has been reported above; the default value lets the caller's own
        // checks run on.
        return r ? *r : RawResponse{};
    }

    // Declaration order matters: the engine's initialiser uses `index`, and destruction runs in
    // reverse, so the server goes first and the runtime its handlers rely on goes last.
    base::async::Runtime runtime{{.io_threads = 2, .blocking_threads = 4, .name = "preview-test"}};
    std::shared_ptr<memory_index::index::MemoryPostIndex> index =
        std::make_shared<memory_index::index::MemoryPostIndex>("");
    std::shared_ptr<engine::PublishEngine> engine =
        std::make_shared<engine::PublishEngine>(index, nullptr, std::make_shared<const site::SiteConfig>());
    std::shared_ptr<Extensions> extensions = std::make_shared<Extensions>();
    std::shared_ptr<ScriptPool> scripts = std::make_shared<ScriptPool>();
    std::unique_ptr<base::http::Server> server;
};

// Digits with an optional "+" are accepted, anything else gives 120, and values below 5 are raised
// to 5. The last two rows straddle the 64-bit limit: the largest value is kept, while one more
// overflows and gives the default.
TEST(PreviewPageTimeout, SettingReadsDigitsWithAFloorOfFive) {
    using render::page_http::request_timeout_secs;
    const std::pair<std::optional<std::string_view>, std::uint64_t> cases[] = {
        {std::nullopt, 120},
        {"", 120},
        {"-1", 120},
        {" 30", 120},
        {"30s", 120},
        {"abc", 120},
        {"+", 120},
        {"+30", 30},
        {"0", 5},
        {"3", 5},
        {"6", 6},
        {"\xff", 120},
        {"18446744073709551615", 18446744073709551615u},
        {"18446744073709551616", 120},
    };
    for (const auto& [value, secs] : cases) EXPECT_EQ(request_timeout_secs(value), secs) << value.value_or("(unset)");
}

TEST_F(PreviewSite, PathsThatAreNoPagesGoToTheirFolderForm) {
    set_site("");
    serve("");
    // The query is dropped and the ".html" check minds letter case, so "/page.HTML" counts as a
    // folder. Leading slashes, written plainly or as "%2F", shrink to one because a location
    // starting with "//" names a host. Backslashes leave as "%5C" because browsers read a plain
    // one as a slash.
    const std::pair<const char*, const char*> cases[] = {
        {"/guide", "/guide/"},
        {"/guide/page", "/guide/page/"},
        {"/page.HTML", "/page.HTML/"},
        {"/feed.xml", "/feed.xml/"},
        {"/guide?page=2", "/guide/"},
        {"///example", "/example/"},
        {"/%5Cevil.com", "/%5Cevil.com/"},
        {"/a%5C%5Cb", "/a%5C%5Cb/"},
        {"/__vantle/other", "/__vantle/other/"},
        // No spelling leads a browser to another host.
        {"//evil.com", "/evil.com/"},
        {"/%2F%2Fevil.com", "/evil.com/"},
        {"/%2F/evil.com", "/evil.com/"},
        {"/%5C/evil.com", "/%5C/evil.com/"},
        {"/\\/evil.com", "/%5C/evil.com/"},
        {"/a%20b%25c%22", "/a%20b%25c%22/"},
        {"/caf%C3%A9", "/caf%C3%A9/"},
    };
    for (const auto& [target, location] : cases) {
        auto r = call(target);
        EXPECT_EQ(r.status, 307) << target;
        EXPECT_EQ(r.headers["location"], location) << target;
        EXPECT_EQ(r.body, "") << target;
    }
    // These decode to control characters: line feed, tab, carriage return and DEL. They are
    // refused with 400, and no location header is sent.
    for (const char* target : {"/bad%0Aname", "/%09/evil.com", "/%0D/evil.com", "/%0a", "/x%7F"}) {
        auto r = call(target);
        EXPECT_EQ(r.status, 400) << target;
        EXPECT_FALSE(r.has("location")) << target;
    }
}

TEST_F(PreviewSite, PagesCarryTheirTemplateAndIdOrTheErrorPage) {
    // The second post's template name is escaped twice: C++ leaves a backslash and "n" in the
    // front matter, and the YAML double quotes turn them into a real line break, matching the
    // template set up by the fixture.
    index_posts({test::note("/guide/intro.md", "title: Intro\nslug: intro"),
                 test::note("/odd.md", "title: Odd\nslug: odd\ntemplate: \"bad\\nname.html\"")});
    set_site("");
    serve("");
    const std::string intro_url = *index->get_post_url("/guide/intro.md");

    auto index_page = call("/");
    EXPECT_EQ(index_page.status, 200);
    EXPECT_EQ(index_page.body, "site index");
    EXPECT_FALSE(index_page.has("content-type"));

    auto intro = call(intro_url);
    EXPECT_EQ(intro.status, 200) << intro.body;
    EXPECT_EQ(intro.body, "<p>Intro</p>");
    EXPECT_EQ(intro.headers["x-template-path"], "post.html");
    EXPECT_EQ(intro.headers["x-page-id"], index->find_by_path("/guide/intro.md")->id);

    // An extend page has neither a template nor a page id, so both headers are left out.
    auto plain = call("/plain.html");
    EXPECT_EQ(plain.body, "plain page");
    EXPECT_FALSE(plain.has("x-template-path") || plain.has("x-page-id"));

    // Neither a post nor an extend page has this path, so the render script is asked, and its
    // failure message and code show in the 404 page.
    auto missing = call("/nothing/here.html");
    EXPECT_EQ(missing.status, 404);
    EXPECT_NE(missing.body.find("no nothing/here.html\n\ncode: E404\n"), std::string::npos) << missing.body;

    // The template itself exists; the failure comes from putting its name, line break included,
    // into a response header.
    auto odd = call(*index->get_post_url("/odd.md"));
    EXPECT_EQ(odd.status, 500);
    EXPECT_TRUE(odd.body.starts_with("bad header: bad\nname.html")) << odd.body;
}

// A template that fails to render: the error page names the template and the error chain, and
// shows nothing of the render context, the site configuration least of all.
TEST_F(PreviewSite, ABrokenTemplatesErrorPageShowsTheChainNotTheContext) {
    index_posts({test::note("/broken.md", "title: Broken\nslug: broken\ntemplate: broken.html")});
    config::ProjectConfig project;
    // A marker value: if the configuration got into the error page, the search for it below would
    // find it.
    project.config = base::json::Object{{"api_secret", base::json::Value("s3cret-in-config")}};
    engine->set_project_config(project);
    set_site("");
    serve("");
    auto page = call(*index->get_post_url("/broken.md"));
    EXPECT_EQ(page.status, 500);
    EXPECT_TRUE(page.body.starts_with("render page failed, context: [")) << page.body;
    EXPECT_NE(page.body.find("Failed to render 'broken.html'"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("\n\ncode: E500\n\nerror_log_id: "), std::string::npos) << page.body;
    EXPECT_EQ(page.body.find("s3cret-in-config"), std::string::npos) << page.body;
    // The search minds letter case, so it finds the post's title "Broken" but not the template
    // name "broken.html", which the page is meant to show.
    EXPECT_EQ(page.body.find("Broken"), std::string::npos) << page.body;
}

TEST_F(PreviewSite, ParseErrorReportComesBeforeAnyRedirect) {
    set_site("");
    engine->set_parse_error_html("<h1>broken theme</h1>");
    serve("");
    // One target for each usual outcome, a folder redirect, the site index and a page, to show
    // that the report takes the place of them all.
    for (const char* target : {"/guide", "/", "/page.html"}) {
        auto r = call(target);
        EXPECT_EQ(r.status, 503) << target;
        EXPECT_EQ(r.body, "<h1>broken theme</h1>");
        EXPECT_EQ(r.headers["content-type"], "text/html; charset=utf-8");
    }
}

TEST_F(PreviewSite, BasePrefixesWithTrailingSlashesGiveTheSameRoutes) {
    set_site("/docs");
    // All three spellings are cut down to "/docs" when the router is built, so one set of
    // expectations fits every round.
    for (const char* prefix : {"/docs", "/docs/", "/docs//"}) {
        serve(prefix);
        // "/" lies outside the prefix, so the fallback answers it with the prefix from the site
        // configuration.
        auto root = call("/");
        EXPECT_EQ(root.status, 307) << prefix;
        EXPECT_EQ(root.headers["location"], "/docs/index.html");
        EXPECT_EQ(call("/docs/").body, "site index") << prefix;
        EXPECT_EQ(call("/docs/guide").headers["location"], "/guide/") << prefix;
        // Without its slash the prefix matches neither the index route nor the nested routes, so
        // the fallback's 404 answers.
        auto bare = call("/docs");
        EXPECT_EQ(bare.status, 404);
        EXPECT_EQ(bare.body, "Not Found: /docs");
        EXPECT_EQ(call("/other?x=1").body, "Not Found: /other?x=1");
        EXPECT_EQ(call("/__vantle/state/ping").body, "PONG") << prefix;
        // The fixture holds one server at a time, so this one is stopped and dropped before the
        // next round binds another.
        server->stop(std::chrono::milliseconds(0), [] {});
        server.reset();
    }
    set_site("");
    // "/" is cut down to an empty prefix, so the catch-all sits at the root and "/docs/x" is a
    // path like any other.
    serve("/");
    EXPECT_EQ(call("/").body, "site index");
    EXPECT_EQ(call("/docs/x").headers["location"], "/docs/x/");
}

TEST_F(PreviewSite, ManagementPagesByteForByte) {
    // The slugs are crossed, "/b.md" having "a" and "/a.md" having "b", so that sorting by URL
    // reverses the order by path. The assertion below makes sure of this before the sort checks
    // depend on it.
    index_posts({test::note("/b.md", "title: B\nslug: a"), test::note("/a.md", "title: A\nslug: b")});
    set_site("");
    serve("");
    const std::string a_url = *index->get_post_url("/a.md");
    const std::string b_url = *index->get_post_url("/b.md");
    ASSERT_LT(b_url, a_url);

    // The frame is spelled out here instead of calling page_frame, so that a change to the markup
    // makes this test fail.
    const std::string frame_head = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>";
    const std::string frame_mid =
        " | Vantle Publish</title><meta name=\"viewport\" content=\"width=device-width,initial-scale=1.0\" "
        "/><style>a:link,a:visited{color:#2563eb;text-decoration:none}a:hover{text-decoration:underline}</style>"
        "</head><body>";
    const std::string frame_tail = "</body></html>";

    auto to_index = call("/__vantle");
    EXPECT_EQ(to_index.status, 307);
    EXPECT_EQ(to_index.headers["location"], "/__vantle/");

    auto management = call("/__vantle/");
    EXPECT_EQ(management.headers["content-type"], "text/html; charset=utf-8");
    EXPECT_EQ(
        management.body,
        frame_head + "Vantle Preview API" + frame_mid +
            "<h1>Vantle Preview API</h1><ul>\n"
            "<li><code><a href=\"posts\">/__vantle/posts</a></code> \u2014 HTML post list (path \u2192 url)</li>\n"
            "<li><code><a href=\"api/posts\">/__vantle/api/posts</a></code> \u2014 JSON post map (path \u2192 "
            "url)</li>\n"
            "<li><code><a href=\"api/file/\">/__vantle/api/file/{*file}</a></code> \u2014 Single file metadata "
            "(append file path)</li>\n"
            "<li><code><a href=\"state/ping\">/__vantle/state/ping</a></code> \u2014 Health check</li>\n"
            "<li><code><a href=\"state/version\">/__vantle/state/version</a></code> \u2014 Publish "
            "version</li>\n"
            "<li><code><a href=\"state/build-info\">/__vantle/state/build-info</a></code> \u2014 Build "
            "info</li>\n"
            "</ul>" +
            frame_tail);

    // Builds an expected list row without escaping, as these paths and URLs contain nothing that
    // would need it.
    auto row = [](const std::string& path, const std::string& url) {
        return "<li><code><a href=\"api/file" + path + "\" target=\"_blank\">" + path +
               "</a></code> \u2192 <a target=\"_blank\" href=\"" + url + "\">" + url + "</a></li>\n";
    };
    const std::string by_path = row("/a.md", a_url) + row("/b.md", b_url);
    const std::string by_url = row("/b.md", b_url) + row("/a.md", a_url);
    EXPECT_EQ(call("/__vantle/posts").body, frame_head + "Posts" + frame_mid + "<ol>" + by_path + "</ol>" + frame_tail);
    EXPECT_EQ(call("/__vantle/posts?sort=v").body,
              frame_head + "Posts" + frame_mid + "<ol>" + by_url + "</ol>" + frame_tail);
    // Only a lower-case "v" sorts by URL; "V" gives the default list.
    EXPECT_EQ(call("/__vantle/posts?sort=V").body, call("/__vantle/posts").body);

    const std::string map = "{\"/a.md\":\"" + a_url + "\",\"/b.md\":\"" + b_url + "\"}";
    auto api = call("/__vantle/api/posts");
    EXPECT_EQ(api.body, map);
    EXPECT_EQ(api.headers["content-type"], "application/json");
    EXPECT_EQ(call("/__vantle/posts?format=json").body, map);
    EXPECT_EQ(call("/__vantle/posts?sort=v&sort=x").status, 400);

    auto meta = call("/__vantle/api/file/b.md");
    EXPECT_EQ(meta.status, 200);
    EXPECT_EQ(meta.headers["content-type"], "application/json; charset=utf-8");
    auto record = base::json::parse(meta.body);
    ASSERT_TRUE(record) << meta.body;
    EXPECT_EQ(record->as_object().at("url_path").as_string(), b_url);
    EXPECT_EQ(record->as_object().at("logical_path").as_string(), "/b.md");
    // Writing the parsed record again must reproduce the body exactly, which checks the pretty
    // form without listing the post's fields.
    EXPECT_EQ(base::json::to_string_pretty(*record), meta.body);
    auto missing = call("/__vantle/api/file/notes/missing.md");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "Not Found: /notes/missing.md");

    EXPECT_EQ(call("/__vantle/state/version").body, "1.2.3");
    auto build = call("/__vantle/state/build-info").body;
    // Two line breaks separate the three lines, and none follows the last.
    EXPECT_EQ(std::count(build.begin(), build.end(), '\n'), 2) << build;
    EXPECT_TRUE(build.starts_with("version: ")) << build;
    EXPECT_NE(build.find("\ncommit-hash: "), std::string::npos);
    EXPECT_NE(build.find("\nbuild-date: "), std::string::npos);

    // The GET route also answers HEAD, with the status but no body, while POST on the same path
    // gets 405 and does not reach the fallback.
    auto head = call("/__vantle/state/ping", "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    EXPECT_EQ(call("/__vantle/state/ping", "POST").status, 405);
}

TEST_F(PreviewSite, EmptyIndexGivesEmptyListings) {
    set_site("");
    serve("");
    // With no posts the map is still a valid JSON object and the list a complete page.
    EXPECT_EQ(call("/__vantle/api/posts").body, "{}");
    EXPECT_NE(call("/__vantle/posts").body.find("<body><ol></ol></body>"), std::string::npos);
}

TEST(PreviewBuildInfo, DateOrUnknown) {
    using management_pages::build_info_text;
    EXPECT_EQ(build_info_text("0.8.1", "abc", 1700000000), "version: 0.8.1\ncommit-hash: abc\nbuild-date: 2023-11-14");
    // So many seconds lie beyond any date the conversion can give, so the text says "unknown".
    EXPECT_EQ(build_info_text("0.8.1", "abc", INT64_MAX), "version: 0.8.1\ncommit-hash: abc\nbuild-date: unknown");
}

// The folder-form redirect of "/%5Cevil.com" as a browser follows it: it stays on this server.
TEST_F(PreviewSite, BrowserStaysOnTheServerAfterABackslashRedirect) {
    const auto program = test::DevToolsPipe::browser();
    // Skipping happens before serve, so no server has been started at this point.
    if (!program) GTEST_SKIP() << "chromium is not installed (bash scripts/setup.sh --test)";
    set_site("");
    serve("");
    const std::string origin = "http://127.0.0.1:" + std::to_string(server->local_address().port);

    test::DevToolsPipe browser(*program);
    ASSERT_TRUE(browser.started());
    const auto session = browser.open_page();
    ASSERT_TRUE(session);
    ASSERT_TRUE(browser.navigate(*session, origin + "/%5Cevil.com"));
    // The address is read back after the redirect, so it shows how the browser itself resolved the
    // location: same host and port, with the backslash still encoded.
    EXPECT_EQ(browser.evaluate(*session, "location.href"), base::json::Value(origin + "/%5Cevil.com/"));
}

// A template render holds the slot of semaphore A, a script render that of B. A third request waits
// on A (the engine's semaphore when it came, although B was installed in between), and the
// time-out covers that wait: at the deadline all three answer 504 at once. The script's task is
// cancelled and its slot returns; the slot of the template render returns when that render ends.
TEST_F(PreviewSite, RenderSlotsAndDeadline) {
    // "0" is raised to the minimum of five seconds, the shortest deadline there is. The variable
    // must stay set while requests arrive, since it is read for each of them.
    test_support::EnvVar timeout("VANTLE_PREVIEW_REQUEST_TIMEOUT_SECS", "0");
    set_site("");
    auto a = std::make_shared<base::async::Semaphore>(1);
    auto b = std::make_shared<base::async::Semaphore>(1);
    serve("");

    engine->set_preview_render_semaphore(a);
    test_support::RawClient slow(server->local_address().port);
    slow.send(test_support::request("GET", "/slow.html"));
    // Confirms that the slow render is running, and so holds A's only slot, before the engine is
    // switched to B. wait_hang below does the same for the script and B.
    extensions->wait_entered(1);
    engine->set_preview_render_semaphore(b);
    test_support::RawClient hang(server->local_address().port);
    hang.send(test_support::request("GET", "/hang.html"));
    const base::async::CancelToken script_task = scripts->wait_hang();
    // A is installed again while its slot is still taken, so the plain page, which would otherwise
    // answer at once, has to queue.
    engine->set_preview_render_semaphore(a);
    test_support::RawClient waiting(server->local_address().port);
    waiting.send(test_support::request("GET", "/plain.html"));

    for (auto* client : {&slow, &hang, &waiting}) {
        auto r = client->read_response(false, std::chrono::seconds(60));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 504);
        EXPECT_EQ(r->body, "preview page request timed out after 5s");
        EXPECT_EQ(r->headers["content-type"], "text/html; charset=utf-8");
    }
    EXPECT_TRUE(script_task.wait_for(std::chrono::seconds(30)));
    auto b_back = b->acquire_for(1, std::chrono::seconds(30));
    EXPECT_TRUE(b_back && *b_back);
    // The deadline answered the client but did not end the render, which is still blocked in
    // read_extend_page and keeps its slot.
    EXPECT_FALSE(a->try_acquire());
    // Only now can the slow render return and give A's slot back.
    extensions->release();
    auto a_back = a->acquire_for(1, std::chrono::seconds(30));
    ASSERT_TRUE(a_back && *a_back);
    // A is still the engine's semaphore, so its single slot must be handed back before the next
    // page can render.
    a_back->value().release();
    EXPECT_EQ(call("/plain.html").body, "plain page");
}

// Where pages render on the thread that took the request (the export's private server), a render
// that never ends still gets the time-out's 504: the script's wait is cancelled at the deadline,
// and the server answers the next page.
TEST_F(PreviewSite, PagesRenderedWhereTheyArriveAnswerAtTheDeadline) {
    test_support::EnvVar timeout("VANTLE_PREVIEW_REQUEST_TIMEOUT_SECS", "0");
    set_site("");
    serve("", render::page_http::RenderPlace::ArrivingThread);
    // Shows first that an ordinary page renders in this mode, so the 504 further down comes from
    // the hanging script alone.
    EXPECT_EQ(call("/plain.html").body, "plain page");
    test_support::RawClient hang(server->local_address().port);
    hang.send(test_support::request("GET", "/hang.html"));
    // Returns once the script pool holds the task, so the request is known to be waiting on the
    // script when the deadline comes.
    const base::async::CancelToken script_task = scripts->wait_hang();
    auto r = hang.read_response(false, std::chrono::seconds(60));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 504);
    EXPECT_EQ(r->body, "preview page request timed out after 5s");
    EXPECT_TRUE(script_task.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(call("/plain.html").body, "plain page");
}

}  // namespace
}  // namespace vantle_publish_core::preview_http
