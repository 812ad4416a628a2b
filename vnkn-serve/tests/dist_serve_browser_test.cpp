// An exported site as headless Chromium sees it from the dist server the service starts: pages kept
// in hashed folders, their style sheets and images, and no request left unanswered.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/text/base64.hpp"
#include "base/utils/utils.hpp"
#include "service_suite.hpp"
#include "vantle_publish_core/testing/devtools_pipe.hpp"

namespace dist_serve_browser_test {

namespace fs = std::filesystem;
using base::json::Value;
using vantle_publish_core::test::DevToolsPipe;

// The test writes a two-page site into a temporary workspace, opens that workspace and starts the
// dist server through the service's routes, then drives Chromium to the URL the start returned.
// The site has to be on disk before the start, and network events have to be enabled before the
// first navigation, because the last check reads back the responses recorded during both page
// loads. The second page is reached through the link on the first.
void write(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Where an export keeps the page `name` of `dir` in hashed folders.
std::string hashed(const std::string& dir, const std::string& name) {
    // The hash covers the bare file name, not the folder: its first four digits become two nested
    // folders, so a hash beginning "ab12" puts posts/hello.html at posts/ab/12/hello.html.
    const std::string h = base::utils::sha256(name);
    return dir + "/" + h.substr(0, 2) + "/" + h.substr(2, 2) + "/" + name;
}

// A PNG of one red pixel.
std::string red_pixel_png() {
    return *base::text::base64_decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

using DistServeInBrowser = test_support::ServiceSuite;

TEST_F(DistServeInBrowser, HashedPagesLoadWithTheirStyleSheetsAndImages) {
    const auto program = DevToolsPipe::browser();
    if (!program) GTEST_SKIP() << "chromium is not installed (bash scripts/setup.sh --test)";
    test_support::TempWorkspace ws;
    const fs::path dist = ws.root() / "__vantle/dist";
    write(ws.root() / "__vantle/vantle.yaml", "");
    // The empty data: icon keeps the browser from asking for a favicon the site does not have;
    // that 404 would fail the status check over all responses.
    const std::string head = "<link rel=\"icon\" href=\"data:,\"><link rel=\"stylesheet\" href=\"/assets/site.css\">";
    write(dist / "index.html", "<!DOCTYPE html><html><head><title>Home</title>" + head +
                                   "</head><body><h1>Home</h1><a id=\"post\" href=\"/posts/hello.html\">Hello</a>"
                                   "<img id=\"pic\" src=\"/assets/pic.png\"></body></html>");
    // The image path is relative on purpose. From /posts/hello.html it resolves to
    // /assets/pic.png, but from the hashed location it would point inside /posts, so the image
    // loads only if the page keeps its public address.
    write(dist / hashed("posts", "hello.html"),
          "<!DOCTYPE html><html><head><title>Hello</title>" + head +
              "</head><body><h1>Hello</h1><img id=\"pic\" src=\"../assets/pic.png\"></body></html>");
    // An unstyled heading computes to black, so this colour shows up only when the style sheet was
    // really applied.
    write(dist / "assets/site.css", "h1 { color: rgb(1, 2, 3); }");
    write(dist / "assets/pic.png", red_pixel_png());

    const auto call = [&](const std::string& route) {
        return api().post(route, Value::object({{"workDir", ws.root().string()}}));
    };
    ASSERT_EQ(call("/workspace/open").status, 200u);
    const test_support::Reply started = call("/publish/serve/start");
    ASSERT_EQ(started.status, 200u) << started.body;
    const std::string url = started.json().find("data")->find("url")->as_string();

    {
        // The inner scope ends the browser before the server is asked to stop.
        DevToolsPipe browser(*program);
        ASSERT_TRUE(browser.started());
        const auto page = browser.open_page();
        ASSERT_TRUE(page);
        ASSERT_TRUE(browser.call("Network.enable", {}, *page));
        for (const char* title : {"Home", "Hello"}) {
            if (std::string(title) == "Home") {
                ASSERT_TRUE(browser.navigate(*page, url));
            } else {
                // The href property, unlike the attribute, is the absolute URL resolved against
                // the current page, so it can be navigated to directly.
                const auto href = browser.evaluate(*page, "document.getElementById('post').href");
                ASSERT_TRUE(href && href->is_string());
                ASSERT_TRUE(browser.navigate(*page, href->as_string()));
            }
            EXPECT_EQ(browser.evaluate(*page, "document.title"), Value(title));
            EXPECT_EQ(browser.evaluate(*page, "getComputedStyle(document.querySelector('h1')).color"),
                      Value("rgb(1, 2, 3)"))
                << title;
            // decode() settles once the image is loaded and decoded, so the width is not read too
            // early as 0; a broken image rejects instead of yielding 1.
            EXPECT_EQ(browser.evaluate(*page, "document.getElementById('pic').decode().then(() => "
                                              "document.getElementById('pic').naturalWidth)"),
                      Value(std::uint64_t{1}))
                << title;
        }
        std::size_t answered = 0;
        for (const Value& event : browser.events()) {
            const Value* method = event.find("method");
            if (!method || method->as_string() != "Network.responseReceived") continue;
            const Value& response = *event.find("params")->find("response");
            ++answered;
            EXPECT_EQ(response.find("status")->as_u64(), 200u) << response.find("url")->as_string();
        }
        EXPECT_GE(answered, 4u);  // the two pages, the style sheet and the image at least once
    }
    EXPECT_EQ(call("/publish/serve/stop").body, R"({"ok":true})");
    call("/workspace/close");
}

}  // namespace dist_serve_browser_test
