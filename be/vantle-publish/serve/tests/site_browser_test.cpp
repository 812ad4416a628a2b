// The site servers' pages as headless Chromium loads them: scripts, style sheets, images, cookies.

#include <gtest/gtest.h>

#include <variant>

#include "base/async/channel.hpp"
#include "base/async/runtime.hpp"
#include "base/http/server.hpp"
#include "base/json/value.hpp"
#include "base/text/base64.hpp"
#include "hashed_page.hpp"
#include "serve/backend.hpp"
#include "serve/dist_server.hpp"
#include "serve/preview_ready.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish/serve/job_waiter.hpp"
#include "vantle_publish_core/testing/devtools_pipe.hpp"

namespace vantle_publish::serve {
namespace {

using vantle_publish_core::test::DevToolsPipe;
using Value = base::json::Value;

// A PNG of one red pixel.
std::string red_pixel_png() {
    // The literal is fixed, so the result is dereferenced directly. A replacement must stay valid
    // base64 and one pixel wide, since the page test expects a naturalWidth of 1.
    return *base::text::base64_decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

using test::hashed;

// An exported site whose post page lives in hashed folders: the index links to it, and it takes its
// style sheet and image from the assets folder.
TEST(DistSiteInBrowser, LoadsHashedPagesWithTheirAssets) {
    // Without a browser the test is skipped rather than failed.
    const auto program = DevToolsPipe::browser();
    if (!program) GTEST_SKIP() << "chromium is not installed (bash scripts/setup.sh --test)";
    test_support::TempDir dir("dist-browser");
    dir.write("dist/index.html",
              "<!DOCTYPE html><html><head><title>Home</title></head>"
              "<body><a id=\"post\" href=\"/posts/hello.html\">Hello</a></body></html>");
    // The page is stored under the hashed location while the index links to the plain
    // /posts/hello.html, so the click target loads only if the server maps one to the other.
    dir.write(hashed("dist/posts", "hello.html"),
              "<!DOCTYPE html><html><head><title>Hello</title><link rel=\"stylesheet\" href=\"/assets/site.css\">"
              "</head><body><h1>Hello</h1><img id=\"pic\" src=\"/assets/pic.png\"></body></html>");
    dir.write("dist/assets/site.css", "h1 { color: rgb(1, 2, 3); }");
    dir.write("dist/assets/pic.png", red_pixel_png());

    base::async::Runtime runtime;
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The real port is
    // read back from the bound server.
    auto bound = DistServer::bind(runtime, (dir / "dist").string(), "127.0.0.1:0");
    ASSERT_TRUE(bound) << bound.error().display_chain();
    const std::string origin = "http://127.0.0.1:" + std::to_string(bound->local_address().port);
    // Nothing is ever sent on this channel. The test keeps `stop` alive while the server should
    // run and destroys it to end serve_until.
    auto [stop, shutdown] = base::async::channel<std::monostate>(1);
    auto task = runtime.spawn(DistServer::serve_until(std::move(*bound), std::move(shutdown)));

    {
        // The browser lives in an inner block, so it is gone before the server is told to stop.
        DevToolsPipe browser(*program);
        ASSERT_TRUE(browser.started());
        const auto page = browser.open_page();
        ASSERT_TRUE(page);
        ASSERT_TRUE(browser.navigate(*page, origin + "/"));
        EXPECT_EQ(browser.evaluate(*page, "document.title"), Value("Home"));
        // The href property gives the absolute address, origin included, where the attribute holds
        // just the path.
        const auto href = browser.evaluate(*page, "document.getElementById('post').href");
        ASSERT_TRUE(href && href->is_string());
        ASSERT_TRUE(browser.navigate(*page, href->as_string()));
        EXPECT_EQ(browser.evaluate(*page, "document.title"), Value("Hello"));
        // No browser default has this colour, so seeing it proves that the style sheet was fetched
        // and applied.
        EXPECT_EQ(browser.evaluate(*page, "getComputedStyle(document.querySelector('h1')).color"),
                  Value("rgb(1, 2, 3)"));
        // decode() returns a promise that rejects if the image cannot be loaded or decoded, so a
        // width of 1 means the picture really arrived.
        EXPECT_EQ(browser.evaluate(*page,
                                   "document.getElementById('pic').decode().then(() => "
                                   "document.getElementById('pic').naturalWidth)"),
                  Value(std::uint64_t{1}));
    }
    { auto dropped = std::move(stop); }
    // The sender was destroyed just above, which closes the channel; joining before that would
    // wait on a server still running. The check covers both the task finishing and the result it
    // returned.
    auto done = task.join();
    EXPECT_TRUE(done && *done);
}

// An open workspace made ready for the preview as a preview start makes it, its preview router on a
// loopback server behind the Host guard, and a browser.
class PreviewInBrowser : public ::testing::Test {
protected:
    // The order matters: workspace files first, since the runtime is loaded from them, then the
    // preview load, the background jobs, the router, the server and the browser. A failed ASSERT
    // or the skip leaves this method early; the test body is then not run, but TearDown still is.
    void SetUp() override {
        program_ = DevToolsPipe::browser();
        if (!program_) GTEST_SKIP() << "chromium is not installed (bash scripts/setup.sh --test)";
        dir_.write("__vantle/vantle.yaml", "config: {}\n");
        dir_.write("__vantle/theme/t/vantle-theme.yaml", "name: t\nversion: 1.0.0\nrepository: r\n");
        dir_.write("__vantle/theme/t/templates/index.html", kIndex);
        dir_.write("__vantle/theme/t/templates/other.html", "<!DOCTYPE html><title>Other</title><p>other</p>");
        dir_.write("__vantle/theme/t/assets/mark.mjs", "document.body.dataset.marked = 'by module';\n");
        args_.work_dir = dir_.str();

        auto runtime = publish_runtime::PublishRuntime::from_filesystem(args_);
        ASSERT_TRUE(runtime) << runtime.error().display_chain();
        runtime_ = *runtime;
        // spawn and join run the coroutine to its end before going on. The outer result belongs to
        // the task, the inner one to the reload itself, so both are checked.
        auto ready = io_.spawn(cold_reload_preview_runtime(io_, runtime_)).join();
        ASSERT_TRUE(ready && *ready) << (ready ? ready->error() : ready.error()).display_chain();
        // The file watcher and the reload jobs, the theme's among them.
        auto backend = io_.spawn(start_workspace_backend(io_, runtime_, args_, cancel_, true)).join();
        ASSERT_TRUE(backend && *backend) << (backend ? backend->error() : backend.error()).display_chain();
        // The jobs are kept so that TearDown can wait for them after cancelling.
        jobs_.emplace(std::move((*backend)->jobs));

        auto router = build_preview_router(runtime_, args_, io_);
        ASSERT_TRUE(router) << router.error().display_chain();
        const base::http::SocketAddress address{"127.0.0.1", 0, false};
        // The guard is built from the address before binding, while its port is still 0. Requests
        // carry the port actually chosen, and the guard has to let them through for a page to
        // load.
        auto bound = base::http::Server::bind(address, host_guard(address, std::move(*router)));
        ASSERT_TRUE(bound) << bound.error().message();
        server_ = std::move(*bound);
        server_->start();
        origin_ = "http://127.0.0.1:" + std::to_string(server_->local_address().port);
        browser_.emplace(*program_);
        ASSERT_TRUE(browser_->started());
        auto page = browser_->open_page();
        ASSERT_TRUE(page);
        page_ = *page;
    }
    void TearDown() override {
        // Browser first, so no page is still loading, then the server with no grace time, then the
        // jobs. Cancelling comes before the wait, as the wait depends on the jobs ending. Members
        // are checked because SetUp may have stopped before filling them.
        browser_.reset();
        if (server_) server_->stop(std::chrono::milliseconds(0), [] {});
        server_.reset();
        cancel_.cancel();
        if (jobs_) io_.spawn(jobs_->job_wait()).join();
    }

    // A failed evaluation gives an empty optional, which compares unequal to any Value, so the
    // check fails instead of crashing.
    std::optional<Value> in_page(const std::string& expression) { return browser_->evaluate(page_, expression); }

    // Also written back by the broken template test as the fixed version, so its title and script
    // serve as signs that the page has recovered.
    static constexpr const char* kIndex =
        "<!DOCTYPE html><html><head><title>Index</title><script type=\"module\" src=\"/assets/mark.mjs\">"
        "</script></head><body><p>index</p></body></html>";

    std::optional<std::string> program_;
    test_support::TempDir dir_{"preview-browser"};
    ServeArgs args_;
    // Members are destroyed in reverse order, so this runtime outlives the server, the jobs and
    // the publish runtime declared after it, and the workspace folder outlives them all.
    base::async::Runtime io_{{.io_threads = 2, .blocking_threads = 4, .name = "browser-test"}};
    std::shared_ptr<publish_runtime::PublishRuntime> runtime_;
    base::async::CancelToken cancel_;
    std::optional<JobWaiter> jobs_;
    std::unique_ptr<base::http::Server> server_;
    std::string origin_;
    std::optional<DevToolsPipe> browser_;
    std::string page_;
};

TEST_F(PreviewInBrowser, ThemeModuleScriptRuns) {
    ASSERT_TRUE(browser_->navigate(page_, origin_ + "/"));
    EXPECT_EQ(in_page("document.title"), Value("Index"));
    // Browsers refuse a module script that is not served with a JavaScript type, so the mark also
    // shows that .mjs files get the right content type.
    EXPECT_EQ(in_page("document.body.dataset.marked"), Value("by module"));
}

TEST_F(PreviewInBrowser, LanguageCookieHoldsAcrossPages) {
    ASSERT_TRUE(browser_->navigate(page_, origin_ + "/?_lang=fr"));
    EXPECT_EQ(in_page("document.cookie"), Value("__lang=fr"));
    // This request has no _lang parameter, so the language can only come from the cookie set by
    // the first page.
    ASSERT_TRUE(browser_->navigate(page_, origin_ + "/other.html"));
    EXPECT_EQ(in_page("document.title"), Value("Other"));
    EXPECT_EQ(in_page("document.cookie"), Value("__lang=fr"));
}

// A template saved broken: every page shows the report, the template's own text quoted and inert;
// saved fixed, the page is back. Each save reaches the pages some time later (the watcher's quiet
// period, the reload), so the page is loaded until it shows the new state.
TEST_F(PreviewInBrowser, BrokenTemplateShowsTheReportUntilFixed) {
    // The `if` without a condition breaks the template. The script before it would set
    // window.leaked if the report put the source into the page unescaped.
    dir_.write("__vantle/theme/t/templates/index.html", "<script>window.leaked = true</script>{% if %}");
    ASSERT_TRUE(browser_->navigate_until(page_, origin_ + "/", "document.body.innerText.includes('Template Error:')"))
        << testing::PrintToString(in_page("document.documentElement.outerHTML"));
    // The comparison is made inside the page, so a plain boolean comes back instead of undefined.
    EXPECT_EQ(in_page("window.leaked === undefined"), Value(true));
    // innerText is the text as rendered, so finding the script tag in it means that the tag was
    // escaped in the HTML.
    const auto text = in_page("document.body.innerText");
    ASSERT_TRUE(text && text->is_string());
    // The template's text is shown, not run.
    EXPECT_NE(text->as_string().find("<script>window.leaked = true</script>"), std::string::npos) << text->as_string();

    dir_.write("__vantle/theme/t/templates/index.html", kIndex);
    ASSERT_TRUE(browser_->navigate_until(page_, origin_ + "/", "document.title === 'Index'"))
        << testing::PrintToString(in_page("document.documentElement.outerHTML"));
    // The title alone would not show that scripts work again; the mark proves that the module ran
    // on the recovered page.
    EXPECT_EQ(in_page("document.body.dataset.marked"), Value("by module"));
}

}  // namespace
}  // namespace vantle_publish::serve
