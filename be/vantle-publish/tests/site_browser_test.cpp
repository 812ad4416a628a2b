// The site servers' pages as headless Chromium loads them: scripts, style sheets, images, cookies.

#include <gtest/gtest.h>

#include <variant>

#include "base/async/channel.hpp"
#include "base/async/runtime.hpp"
#include "base/json/value.hpp"
#include "base/text/base64.hpp"
#include "hashed_page.hpp"
#include "serve/dist_server.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish_core/testing/devtools_pipe.hpp"

namespace vantle_publish::serve {
namespace {

using vantle_publish_core::test::DevToolsPipe;
using Value = base::json::Value;

// A PNG of one red pixel.
std::string red_pixel_png() {
    return *base::text::base64_decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

using test::hashed;

// An exported site whose post page lives in hashed folders: the index links to it, and it takes its
// style sheet and image from the assets folder.
TEST(DistSiteInBrowser, LoadsHashedPagesWithTheirAssets) {
    // A machine without the browser skips the test rather than failing it.
    const auto program = DevToolsPipe::browser();
    if (!program) GTEST_SKIP() << "chromium is not installed (bash scripts/setup.sh --test)";
    test_support::TempDir dir("dist-browser");
    dir.write("dist/index.html",
              "<!DOCTYPE html><html><head><title>Home</title></head>"
              "<body><a id=\"post\" href=\"/posts/hello.html\">Hello</a></body></html>");
    // The page is stored in hashed folders, but the index links to /posts/hello.html, so the
    // server has to lead the plain address to the stored place.
    dir.write(hashed("dist/posts", "hello.html"),
              "<!DOCTYPE html><html><head><title>Hello</title><link rel=\"stylesheet\" href=\"/assets/site.css\">"
              "</head><body><h1>Hello</h1><img id=\"pic\" src=\"/assets/pic.png\"></body></html>");
    dir.write("dist/assets/site.css", "h1 { color: rgb(1, 2, 3); }");
    dir.write("dist/assets/pic.png", red_pixel_png());

    base::async::Runtime runtime;
    // Port 0 lets the system choose a free port. The chosen one is read before bound is moved into
    // the server task.
    auto bound = DistServer::bind(runtime, (dir / "dist").string(), "127.0.0.1:0");
    ASSERT_TRUE(bound) << bound.error().display_chain();
    const std::string origin = "http://127.0.0.1:" + std::to_string(bound->local_address().port);
    // The channel carries no message: serving ends when its sending half is dropped, which happens
    // below by moving stop into a block of its own.
    auto [stop, shutdown] = base::async::channel<std::monostate>(1);
    auto task = runtime.spawn(DistServer::serve_until(std::move(*bound), std::move(shutdown)));

    {
        DevToolsPipe browser(*program);
        ASSERT_TRUE(browser.started());
        const auto page = browser.open_page();
        ASSERT_TRUE(page);
        ASSERT_TRUE(browser.navigate(*page, origin + "/"));
        EXPECT_EQ(browser.evaluate(*page, "document.title"), Value("Home"));
        // The DOM gives href as a full address, origin included, so it can be navigated to as it
        // is.
        const auto href = browser.evaluate(*page, "document.getElementById('post').href");
        ASSERT_TRUE(href && href->is_string());
        ASSERT_TRUE(browser.navigate(*page, href->as_string()));
        EXPECT_EQ(browser.evaluate(*page, "document.title"), Value("Hello"));
        // The colour is set in site.css alone, so it shows that the style sheet was loaded and
        // applied.
        EXPECT_EQ(browser.evaluate(*page, "getComputedStyle(document.querySelector('h1')).color"),
                  Value("rgb(1, 2, 3)"));
        // decode() gives a promise that is rejected when the image cannot be loaded or decoded;
        // the one-pixel image then has a width of 1.
        EXPECT_EQ(browser.evaluate(*page, "document.getElementById('pic').decode().then(() => "
                                          "document.getElementById('pic').naturalWidth)"),
                  Value(std::uint64_t{1}));
    }
    { auto dropped = std::move(stop); }
    // Both the task's outcome and the result inside it must be good once the server has ended.
    auto done = task.join();
    EXPECT_TRUE(done && *done);
}

}  // namespace
}  // namespace vantle_publish::serve
