// The live preview as a browser sees it (headless Chromium): a page under the base prefix with
// the theme's script and stylesheet, a note edited on disk shown after a reload, and a theme
// script that tries to call the API from the preview's origin.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "base/http/client.hpp"
#include "service_suite.hpp"
#include "support/raw_http.hpp"
#include "support/wait_for.hpp"
#include "vantle_publish_core/testing/devtools_pipe.hpp"
#include "vantle_publish_core/testing/theme_support.hpp"

namespace {

namespace sfs = std::filesystem;
using base::json::Value;
using vantle_publish_core::test::DevToolsPipe;

void write_to(const sfs::path& file, std::string_view text) {
    sfs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The theme's script: marks the page once it is read, then asks the service's ping route from
// the page's origin and records the outcome ("200", or "refused" when the fetch fails).
std::string theme_script(std::uint16_t service_port) {
    return "document.addEventListener('DOMContentLoaded', () => {\n"
           "  const mark = document.createElement('p');\n"
           "  mark.id = 'mark';\n"
           "  mark.textContent = 'script ran';\n"
           "  document.body.appendChild(mark);\n"
           "  fetch('http://127.0.0.1:" +
           std::to_string(service_port) +
           "/api/state/ping')\n"
           "    .then(r => { document.body.dataset.api = String(r.status); })\n"
           "    .catch(() => { document.body.dataset.api = 'refused'; });\n"
           "});\n";
}

class PreviewInBrowser : public test_support::ServiceSuite {
protected:
    void SetUp() override {
        program_ = DevToolsPipe::browser();
        if (!program_) GTEST_SKIP() << "chromium is not installed (bash scripts/setup.sh --test)";
        const sfs::path v = ws_.root() / "__vantle";
        write_to(v / "vantle.yaml", "config: {}\n");
        write_to(v / "quillo/quillo.json", R"({"preview":{"base_prefix":"docs"}})");
        write_to(v / "theme/paper/vantle-theme.yaml",
                 "name: paper\nversion: 1.0.0\nrepository: r\ndefault_template: post.html\n");
        write_to(
            v / "theme/paper/templates/post.html",
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
            "<link rel=\"stylesheet\" href=\"/docs/assets/site.css\"><script src=\"/docs/assets/mark.js\"></script>"
            "</head><body>{% set detail = post_detail(id=__post.id) %}<main>{{ detail.content_html | safe }}</main>"
            "</body></html>");
        write_to(v / "theme/paper/assets/site.css", "main { color: rgb(255, 0, 0); }\n");
        write_to(v / "theme/paper/assets/mark.js", theme_script(server->port()));
        write_to(ws_.root() / "notes/alpha.md", "---\nid: alpha\ntitle: Alpha\n---\nfirst text\n");

        ASSERT_EQ(call("/workspace/open").status, 200u);
        // A port of its own: previews of services in tests that run beside this one probe from 10025 too.
        const auto started =
            started_on_a_free_port([&](std::uint16_t port) {
                return api().post("/preview/start",
                                  Value::object({{"workDir", ws_.root().string()}, {"listen", loopback(port)}}));
            }).second;
        ASSERT_EQ(started.status, 200u) << started.body;
        origin_ = started.json().find("data")->find("url")->as_string();
        browser_.emplace(*program_);
        ASSERT_TRUE(browser_->started());
        auto page = browser_->open_page();
        ASSERT_TRUE(page);
        page_ = *page;
    }
    void TearDown() override {
        browser_.reset();
        call("/preview/stop");
        call("/workspace/close");
    }

    test_support::Reply call(const std::string& route) {
        return api().post(route, Value::object({{"workDir", ws_.root().string()}}));
    }
    // The page of the note, as the preview's post listing links it.
    std::string note_url() {
        auto listing = base::http::get(origin_ + "/__vantle/posts");
        EXPECT_TRUE(listing);
        std::smatch found;
        const std::string body = listing ? listing->body : std::string();
        EXPECT_TRUE(std::regex_search(body, found, std::regex(R"re(href="(/docs/[^"]+\.html)")re"))) << body;
        return origin_ + found.str(1);
    }
    std::optional<Value> in_page(const std::string& expression) { return browser_->evaluate(page_, expression); }
    // The page's DOM once the script has recorded the API call.
    std::string dom_after_script() {
        EXPECT_TRUE(test_support::wait_for([&] {
            auto api = in_page("document.body.dataset.api || ''");
            return api && !api->as_string().empty();
        }));
        auto dom = in_page("document.documentElement.outerHTML");
        return dom ? dom->as_string() : std::string();
    }
    std::uint64_t index_generation() {
        auto status = call("/workspace/status").json();
        return status.find("data")->find("indexGeneration")->as_u64();
    }

    std::optional<std::string> program_;
    test_support::TempWorkspace ws_;
    std::string origin_;
    std::optional<DevToolsPipe> browser_;
    std::string page_;
};

TEST_F(PreviewInBrowser, APageUnderTheBasePrefixRunsItsScriptAndShowsTheNoteAsEditedOnDisk) {
    const std::string url = note_url();
    ASSERT_TRUE(browser_->navigate(page_, url));
    const std::string dom = dom_after_script();
    EXPECT_NE(dom.find("<p id=\"mark\">script ran</p>"), std::string::npos) << dom;
    EXPECT_NE(dom.find("first text"), std::string::npos) << dom;
    EXPECT_EQ(in_page("getComputedStyle(document.querySelector('main')).color")->as_string(), "rgb(255, 0, 0)");
    auto assets = in_page(
        "performance.getEntriesByType('resource').filter(e => e.name.includes('/docs/assets/'))"
        ".map(e => e.responseStatus).join(',')");
    ASSERT_TRUE(assets);
    EXPECT_EQ(assets->as_string(), "200,200");

    const std::uint64_t before = index_generation();
    write_to(ws_.root() / "notes/alpha.md", "---\nid: alpha\ntitle: Alpha\n---\nsecond text\n");
    ASSERT_TRUE(test_support::wait_for([&] { return index_generation() > before; }));
    ASSERT_TRUE(browser_->navigate(page_, url));
    const std::string edited = dom_after_script();
    EXPECT_NE(edited.find("second text"), std::string::npos) << edited;
    EXPECT_EQ(edited.find("first text"), std::string::npos) << edited;
}

TEST_F(PreviewInBrowser, AThemeScriptMayNotCallTheApiFromThePreviewsOrigin) {
    ASSERT_TRUE(browser_->navigate(page_, note_url()));
    dom_after_script();
    // The service answers 403 without CORS headers, so the page sees only a failed fetch.
    EXPECT_EQ(in_page("document.body.dataset.api")->as_string(), "refused");

    // The same script on a page of another loopback origin is served.
    theme_test::Cdn elsewhere;
    base::http::TestReply page{.body = "<!DOCTYPE html><html><head><script>" + theme_script(server->port()) +
                                       "</script></head><body></body></html>"};
    page.headers.set("content-type", "text/html");
    elsewhere.put("/page.html", std::move(page));
    ASSERT_TRUE(browser_->navigate(page_, elsewhere.url("/page.html")));
    dom_after_script();
    EXPECT_EQ(in_page("document.body.dataset.api")->as_string(), "200");
}

}  // namespace
