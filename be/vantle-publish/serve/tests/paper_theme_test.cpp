// The built-in theme paper over the sample workspace: every kind of page renders through the page
// renderer without a template error and shows its landmarks.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <span>

#include "base/async/runtime.hpp"
#include "base/http/test_server.hpp"
#include "base/json/reader.hpp"
#include "config/config.hpp"
#include "render/reload.hpp"
#include "serve/reload_content_index.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/storage/fs_sync.hpp"
#include "vantle_publish/theme/install.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/index.hpp"
#include "vantle_publish_core/inner_link.hpp"
#include "vantle_publish_core/page_renderer.hpp"
#include "vantle_publish_core/render/post_serialize.hpp"
#include "vantle_publish_core/testing/devtools_pipe.hpp"
#include "vantle_publish_core/testing/theme_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = vantle_publish_core::engine;
using vantle_publish::publish_runtime::PublishRuntime;

// Post content through the core's file-system serialisation, as the publish runtime's host gives it.
class PostHost : public engine::RenderExtensions {
public:
    ::vexa::Result<std::optional<base::json::Value>> serialize_post_for_vexa(
        const std::shared_ptr<vantle_publish_core::render::RenderSite>& e,
        const vantle_publish_core::domain::SharedPost& post, bool full_content,
        const ::vexa::Args& args) const override {
        // The `SharedPost` is passed on by reference, and `full_content` and `args` go through
        // untouched, so what a template asks for reaches the core's serialiser as it was asked.
        auto json = vantle_publish_core::render::post_serialize::serialize_post_for_vexa_filesystem(e, *post,
                                                                                                    full_content, args);
        // The core's error type is not the one the template engine returns, so its whole chain of
        // causes is flattened to text here; a failed render then still names the original cause.
        if (!json) return ::vexa::fail(::vexa::Error(json.error().display_chain()));
        return std::optional<base::json::Value>(std::move(*json));
    }
    // No name has an extend page here, whatever is asked for, so what the pages show comes without
    // any.
    std::optional<std::string> read_extend_page(std::string_view) const override { return std::nullopt; }
    bool env_is_preview() const override { return true; }
};

// Wiki links through the core's resolver.
class LinkHost : public engine::AssetResolver {
public:
    // The engine is handed this object through `set_assets`, so the pointer back to it is weak:
    // two owning pointers would keep each other alive after the site is gone.
    LinkHost(std::weak_ptr<const engine::PublishEngine> e, std::string root)
        : e_(std::move(e)), root_(std::move(root)) {}
    std::expected<std::optional<std::string>, vantle_markdown::inner_link::InnerLinkResolveError> resolve_inner_link(
        std::string_view current_page_path, std::string_view target) const override {
        // The page path is appended to the root with no separator, so it must bring its own
        // leading slash: root "/w" and page "/guide/a.md" give "/w/guide/a.md". An empty page path
        // stays empty instead of turning into the root itself.
        const vantle_publish_core::inner_link::InnerLinkResolveContext context{
            e_.lock(), root_, current_page_path.empty() ? std::string() : root_ + std::string(current_page_path)};
        auto found = vantle_publish_core::inner_link::resolve_inner_link(context, target);
        // Three outcomes are kept apart: a resolver failure is returned as an error, a target that
        // matches nothing as an empty optional, and a match as its URL.
        if (!found) return std::unexpected(std::move(found.error()));
        if (!*found) return std::nullopt;
        return (*found)->url;
    }

private:
    std::weak_ptr<const engine::PublishEngine> e_;
    std::string root_;
};

// Tests that need no special configuration share one site, built before the first test of the
// suite and read through a const reference. A test that needs another prefix or page size builds
// its own `Site`.
class PaperSite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { site_ = new Site; }
    static void TearDownTestSuite() {
        // The runtime and the temporary directory are released here, after the last test of the
        // suite; the pointer is cleared so that nothing can reach the deleted site.
        delete site_;
        site_ = nullptr;
    }

    // A private copy of the sample workspace with the theme installed and a runtime loaded from
    // it. Members are destroyed in reverse order of declaration, so this object lets go of
    // `runtime` before `io` stops and before `dir` goes; keep that order when adding members.
    struct Site {
        test_support::TempDir dir;
        base::async::Runtime io{{.io_threads = 2, .blocking_threads = 4, .name = "paper-test"}};
        std::shared_ptr<PublishRuntime> runtime;
        fs::path work;

        // `per_page`: the home listing's page size in place of the sample's 10 (0 keeps it).
        explicit Site(std::string base_prefix = "", int per_page = 0) {
            work = dir / "garden";
            // Working on a copy lets the constructor rewrite the configuration and install a theme
            // without changing the sample in the source tree, which each `Site` starts from.
            fs::copy(test_support::source_dir() / "examples" / "garden", work, fs::copy_options::recursive);
            if (per_page) {
                const std::string yaml = dir.read("garden/__vantle/vantle.yaml");
                // The text searched for is 12 characters long, which is the `at + 12` below:
                // everything before it and after it is kept, so a `per_page` of 1 turns "per_page:
                // 10" into "per_page: 1" and leaves the other settings alone.
                const auto at = yaml.find("per_page: 10");
                EXPECT_NE(at, std::string::npos);
                dir.write("garden/__vantle/vantle.yaml",
                          yaml.substr(0, at) + "per_page: " + std::to_string(per_page) + yaml.substr(at + 12));
            }
            // Succeeds as well when the directory already exists, so it does not matter whether
            // the sample brings a theme folder of its own.
            fs::create_directories(work / "__vantle/theme");
            // The theme has to be on disk before its configuration is loaded further down, since
            // that is read from `theme/paper` in this workspace.
            auto installed = theme_test::run_here(vantle_publish::theme::install(work, "paper", true, {}));
            EXPECT_TRUE(installed) << installed.error().display_chain();
            vantle_publish::serve::ServeArgs args;
            args.work_dir = work.string();
            // Fixed for the life of the runtime made from these arguments, which is why the prefix
            // test needs a site of its own.
            args.base_prefix = std::move(base_prefix);
            auto made = PublishRuntime::from_filesystem(args);
            // An ASSERT cannot be used in a constructor, so a failure is recorded with EXPECT and
            // the constructor returns with `runtime` still null. Each test therefore asserts
            // `runtime` before using the site.
            EXPECT_TRUE(made) << made.error().display_chain();
            if (!made) return;
            runtime = *made;
            vantle_publish::storage::fs_sync::install_fs_sync(runtime, io);
            // Each load is waited for before the next one starts: site configuration, theme
            // configuration, templates, then the content index. Any change to `vantle.yaml`, such
            // as the page size, must be written before this point.
            run(vantle_publish::config::hot_load_configs(io, runtime, work / "__vantle/vantle.yaml", nullptr));
            run(vantle_publish::config::hot_load_theme_config(
                io, runtime, work / "__vantle/theme/paper/vantle-theme.yaml", nullptr));
            auto loaded = vantle_publish::render::reload_templates(*runtime);
            EXPECT_TRUE(loaded) << loaded.error().display_chain();
            // `url_of` looks posts up in the engine's index, so it is of use only once this has
            // finished.
            run(vantle_publish::serve::reload_content_index(runtime, nullptr));
            const auto& e = runtime->engine();
            // Both hosts go in before any page is rendered: one supplies post content to the
            // templates, the other turns wiki links into URLs. The content root is read only now,
            // with the configuration loaded.
            e->set_extensions(std::make_shared<PostHost>());
            e->set_assets(std::make_shared<LinkHost>(e, e->site()->content_root));
        }
        // Runs a task on `io` and blocks until it ends. The outer result tells whether the task
        // could be joined, the inner one whether its work succeeded. A failed ASSERT leaves only
        // this function, so the constructor carries on with its next step.
        void run(base::async::Task<base::Result<void>> task) {
            auto done = io.spawn(std::move(task)).join();
            ASSERT_TRUE(done);
            EXPECT_TRUE(*done) << done->error().display_chain();
        }
        // A post without a URL gives a readable text such as "no url for /plants/basil.md" instead
        // of throwing, so the failing case names the missing post in its message.
        std::string url_of(const std::string& logical_path) const {
            return runtime->engine()->index()->get_post_url(logical_path).value_or("no url for " + logical_path);
        }
        // Renders one page in-process, with no server involved, and returns only its body. Without
        // `lang` the `__lang` variable is not set at all, and the page comes out in the site's own
        // language, en-US in the sample.
        base::Result<std::string> page(const std::string& path, std::optional<std::string> lang = std::nullopt) const {
            ::vexa::Context extra;
            if (lang) extra.insert("__lang", base::json::Value(*lang));
            auto page = theme_test::run_here(vantle_publish_core::page_renderer::render_page_body_inner(
                path, std::nullopt, {}, runtime->engine(), std::move(extra)));
            if (!page) return std::unexpected(std::move(page.error()));
            return std::move(page->body);
        }
    };
    static Site* site_;
};

// Null until gtest calls `SetUpTestSuite`, which happens before the first test of this fixture.
PaperSite::Site* PaperSite::site_ = nullptr;

// A table of pages, each with pieces of HTML that must appear somewhere in the body. The pieces
// are plain substrings, so a change of attribute order or spacing in the theme's templates has to
// be followed here.
TEST_F(PaperSite, EveryPageKindRendersWithItsLandmarks) {
    const Site& s = *site_;
    ASSERT_TRUE(s.runtime);
    // `kind` labels the failure messages, but it also picks the language: a row whose kind ends in
    // "Chinese" is rendered as zh_CN.
    struct Case {
        std::string kind;
        std::string path;
        std::vector<std::string> landmarks;
    };
    // Post addresses come from `url_of`, as they are not simply the note's path. "Page 1 of 3"
    // follows from the sample's page size of 10, so the home listing must hold 21 to 30 notes;
    // adding notes to the sample beyond that changes the expected text in three rows.
    const std::vector<Case> cases{
        {"home",
         "/index.html",
         {"<!DOCTYPE html>", "<html lang=\"en-US\">", "<title>The Garden</title>", "/assets/paper.css",
          "class=\"post-list\"", "href=\"" + s.url_of("/journal/autumn.md") + "\"", "rel=\"next\"",
          "href=\"/index.p2.html\"", "Page 1 of 3"}},
        {"home, second page", "/index.p2.html", {"Page 2 of 3", "rel=\"prev\" href=\"/\"", "href=\"/index.p3.html\""}},
        {"post with a table of contents",
         s.url_of("/guide/writing-notes.md"),
         {"<h1 class=\"post-title\">Writing notes</h1>", "class=\"toc\"", "<time datetime=\"2026-01-06\">",
          "#tag-markdown", "class=\"nav-tree\"", "aria-current=\"page\"", "rel=\"prev\"", "rel=\"next\"",
          "<mark>marked</mark>", "footnote"}},
        {"post with code", s.url_of("/code/rust.md"), {"syn-", "language-rust", "class=\"nav-tree\""}},
        {"post with a table and a wiki link",
         s.url_of("/recipes/pesto.md"),
         {"<table>", "href=\"" + s.url_of("/plants/basil.md") + "\""}},
        {"post with a formula", s.url_of("/guide/formulas.md"), {"math-display", "math-inline"}},
        {"post with an image", s.url_of("/plants/basil.md"), {"<img"}},
        {"post with a content card", s.url_of("/guide/publishing.md"), {"dcard-callout", "Export often"}},
        {"post with a private zone", s.url_of("/journal/summer.md"), {"Watering every evening"}},
        {"folder with an index note",
         "/plants/index.html",
         {"<h1 class=\"post-title\">Plants</h1>", "class=\"folder-listing\"",
          "href=\"" + s.url_of("/plants/ferns.md") + "\""}},
        {"folder led by its first chapter", "/guide/index.html", {"<h1 class=\"post-title\">Getting started</h1>"}},
        {"tags", "/tags/index.html", {"id=\"tag-plants\"", "#herbs", "href=\"" + s.url_of("/plants/basil.md") + "\""}},
        {"folders", "/folders/index.html", {"class=\"folder-section\"", "recipes"}},
        {"not found", "/404.html", {"Page not found"}},
        {"home in Chinese", "/index.html", {"<html lang=\"zh-CN\">", "最新笔记", "第 1 页，共 3 页"}},
    };
    for (const auto& c : cases) {
        auto body = s.page(c.path, c.kind.ends_with("Chinese") ? std::optional<std::string>("zh_CN") : std::nullopt);
        // A page that does not render ends the test, as there is no body to search; a missing
        // landmark is only recorded, so one run reports all that are missing from the pages it
        // reaches.
        ASSERT_TRUE(body) << c.kind << " " << c.path << ": " << body.error().display_chain();
        for (const auto& landmark : c.landmarks)
            EXPECT_NE(body->find(landmark), std::string::npos) << c.kind << ": no " << landmark;
        // Looked for on every page of the table, not just on the note with the private zone,
        // because listings and other pages could repeat a note's text. That note's own row also
        // demands its public sentence, so an empty body cannot pass.
        for (const char* secret : {"blue pot", "author alone"})
            EXPECT_EQ(body->find(secret), std::string::npos) << c.kind << ": private text " << secret;
    }
}

TEST_F(PaperSite, LinksAndAssetsStayUnderTheBasePrefix) {
    // The prefix is given without slashes and shows up in links as "/docs/".
    const Site docs("docs");
    ASSERT_TRUE(docs.runtime);
    struct Case {
        std::string path;
        std::vector<std::string> landmarks;
    } cases[] = {
        {"/index.html",
         {"href=\"/docs/assets/paper.css\"", "src=\"/docs/assets/paper.js\"", "class=\"site-title\" href=\"/docs/\"",
          "href=\"/docs/tags/index.html\"", "href=\"/docs/index.p2.html\"", "href=\"/docs/ideas/greenhouse-"}},
        {"/index.p2.html", {"rel=\"prev\" href=\"/docs/\""}},
        {"/guide/index.html", {"href=\"/docs/guide/writing-notes-", "href=\"/docs/tags/index.html#tag-guide\""}},
    };
    for (const auto& c : cases) {
        auto body = docs.page(c.path);
        ASSERT_TRUE(body) << c.path << ": " << body.error().display_chain();
        // Some landmarks stop in the middle of an address, such as "/docs/guide/writing-notes-",
        // so the rest of the post's URL is left open.
        for (const auto& landmark : c.landmarks)
            EXPECT_NE(body->find(landmark), std::string::npos) << c.path << ": no " << landmark;
        // The opening quote is part of the search, so "/docs/tags/" does not match and only a link
        // that starts at the bare "/tags/" fails.
        EXPECT_EQ(body->find("href=\"/tags/"), std::string::npos) << c.path << ": a link outside the prefix";
    }
}

// The home listing has as many pages as its notes need: at one note a page, past the 20th page to
// the oldest note.
TEST_F(PaperSite, HomeListingReachesEveryNote) {
    // One note a page makes the page count equal to the number of listed notes, so a note that is
    // dropped or a listing that is cut short shows up as a wrong page.
    const Site one("", 1);
    ASSERT_TRUE(one.runtime);
    auto first = one.page("/index.html");
    ASSERT_TRUE(first) << first.error().display_chain();
    std::smatch found;
    // The match refers into the text of `first`, which therefore has to stay alive and unchanged
    // until the number has been read from `found[1]`.
    ASSERT_TRUE(std::regex_search(*first, found, std::regex("Page 1 of (\\d+)")));
    const int pages = std::stoi(found[1]);
    // With 20 notes or fewer the loop would never get past the 20th page, so a sample that shrinks
    // that far fails here instead of passing untested.
    ASSERT_GT(pages, 20);
    for (int page = 1; page <= pages; ++page) {
        // The first page has no number in its name: page 1 is "/index.html", page 2 is
        // "/index.p2.html".
        const std::string path = page == 1 ? "/index.html" : "/index.p" + std::to_string(page) + ".html";
        auto body = one.page(path);
        ASSERT_TRUE(body) << path << ": " << body.error().display_chain();
        EXPECT_NE(body->find("Page " + std::to_string(page) + " of " + std::to_string(pages)), std::string::npos)
            << path;
        // Compares two truths, so it checks both directions: of 25 pages, page 24 must have a next
        // link (false equals false) and page 25 must have none (true equals true).
        EXPECT_EQ(body->find("rel=\"next\"") == std::string::npos, page == pages) << path;
        std::size_t items = 0;
        // Each search starts one character after the last hit, so every list item is counted once.
        for (auto at = body->find("<li class=\"post-item\">"); at != std::string::npos;
             at = body->find("<li class=\"post-item\">", at + 1))
            ++items;
        // Exactly one, so a page past the end of the notes, which would be empty, fails as well as
        // an overfull one.
        EXPECT_EQ(items, 1u) << path;
    }
}

// Pages of the theme, served from memory with the theme's assets, in headless Chromium at a phone's
// width and a wide screen's, in the light and the dark palette: no console error or failed load, no
// sideways scrolling, standards mode and no id twice, the stylesheet and the lazy-image script applied.
TEST_F(PaperSite, PagesInABrowser) {
    const auto program = vantle_publish_core::test::DevToolsPipe::browser();
    if (!program) GTEST_SKIP() << "chromium is not installed (bash scripts/setup.sh --test)";
    const Site& s = *site_;
    ASSERT_TRUE(s.runtime);
    // The server's handler reads this map by reference, so it is filled before the server starts,
    // left unchanged afterwards, and declared first so that it outlives the server.
    std::map<std::string, base::http::TestReply> files;
    // The order matters: the dark view takes only the first two, the home page and a note with a
    // sidebar.
    const std::vector<std::string> pages{"/index.html",
                                         s.url_of("/guide/writing-notes.md"),
                                         s.url_of("/code/rust.md"),
                                         s.url_of("/plants/tomatoes.md"),
                                         s.url_of("/guide/formulas.md"),
                                         "/plants/index.html",
                                         "/tags/index.html"};
    for (const auto& path : pages) {
        auto body = s.page(path);
        ASSERT_TRUE(body) << path << ": " << body.error().display_chain();
        // A lazy image as the content pipeline writes it, for the theme's script to load.
        if (path == s.url_of("/plants/tomatoes.md"))
            *body = std::regex_replace(*body, std::regex("</div>\n<nav class=\"prev-next\""),
                                       "<p><img alt=\"lazy\" src=\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/"
                                       "2000/svg' width='40' height='30'/%3E\" data-src=\"/pixel.svg\"></p>$&");
        files[path].body = std::move(*body);
        files[path].headers.set("content-type", "text/html; charset=utf-8");
    }
    for (const char* asset : {"paper.css", "paper.js"}) {
        auto& reply = files[std::string("/assets/") + asset];
        // Read from the theme as installed in the workspace, so the browser gets the same files
        // that the install step wrote.
        reply.body = test_support::TempDir::slurp(s.work / "__vantle/theme/paper/assets" / asset);
        reply.headers.set("content-type", std::string(asset).ends_with(".css") ? "text/css" : "text/javascript");
    }
    files["/pixel.svg"].body = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'/>";
    files["/pixel.svg"].headers.set("content-type", "image/svg+xml");
    // Chromium asks for this icon unprompted; a 404 would be logged as an error and fail the check
    // on events below.
    files["/favicon.ico"].status = 204;
    // Whatever is not in the map gets a 404, which the browser logs as an error, so a stylesheet,
    // script or image that a page loads from an unexpected address fails the test.
    auto server = base::http::TestServer::start([&files](const base::http::Request& r) {
        auto found = files.find(std::string(r.head.path()));
        return found == files.end() ? base::http::TestReply{.status = 404, .body = "not found"} : found->second;
    });
    ASSERT_TRUE(server);

    vantle_publish_core::test::DevToolsPipe browser(*program);
    ASSERT_TRUE(browser.started());
    auto target = browser.call("Target.createTarget", {{"url", base::json::Value("about:blank")}});
    ASSERT_TRUE(target);
    // With `flatten`, commands for the tab travel over the same connection and are told apart by
    // the session id, which is why the later calls pass `session`.
    auto attached = browser.call("Target.attachToTarget", {{"targetId", target->as_object().at("targetId")},
                                                           {"flatten", base::json::Value(true)}});
    ASSERT_TRUE(attached);
    const std::string session = attached->as_object().at("sessionId").as_string();
    // Events are reported only for enabled domains, so this has to come before the first
    // navigation: the wait for the load event and the search for errors both depend on it.
    for (const char* domain : {"Page.enable", "Runtime.enable", "Log.enable"})
        ASSERT_TRUE(browser.call(domain, {}, session)) << domain;

    // Collects all facts in one evaluation and returns them as one JSON string. `overflow` is the
    // content's width beyond the window: 400 pixels in a 375 pixel window give 25. `repeated_ids`
    // is elements with an id minus distinct ids: 12 elements sharing 11 ids give 1. `lazy` counts
    // images that still carry `data-src`, which the theme's script is to remove once it has
    // swapped the source in.
    const std::string probe =
        "JSON.stringify({overflow: document.documentElement.scrollWidth - window.innerWidth,"
        " background: getComputedStyle(document.body).backgroundColor,"
        " sidebar: document.querySelector('.sidebar') ? getComputedStyle(document.querySelector('.sidebar')).position "
        ": '',"
        " lazy: [...document.images].filter(i => i.dataset.src !== undefined).length,"
        " mode: document.compatMode,"
        " repeated_ids: [...document.querySelectorAll('[id]')].length -"
        " new Set([...document.querySelectorAll('[id]')].map(e => e.id)).size})";
    // The size and scheme to emulate, with the computed styles expected under them. The background
    // tells the palettes apart and proves that the stylesheet was applied.
    struct View {
        unsigned width;
        std::string scheme;
        std::string background;
        std::string sidebar;  // position of the chapters beside a note
    } views[] = {{375, "light", "rgb(253, 252, 248)", "static"},
                 {1280, "light", "rgb(253, 252, 248)", "sticky"},
                 {1280, "dark", "rgb(27, 28, 26)", "sticky"}};
    for (const auto& v : views) {
        // The emulation stays in force for the session until it is replaced, so each view sets
        // both size and scheme. Only the 375 pixel view falls under 600 and counts as mobile.
        ASSERT_TRUE(browser.call("Emulation.setDeviceMetricsOverride",
                                 {{"width", base::json::Value(v.width)},
                                  {"height", base::json::Value(800u)},
                                  {"deviceScaleFactor", base::json::Value(1u)},
                                  {"mobile", base::json::Value(v.width < 600)}},
                                 session));
        base::json::Array features;
        features.push_back(base::json::Value(base::json::Object{{"name", base::json::Value("prefers-color-scheme")},
                                                                {"value", base::json::Value(v.scheme)}}));
        ASSERT_TRUE(browser.call("Emulation.setEmulatedMedia", {{"features", base::json::Value(std::move(features))}},
                                 session));
        // The dark palette only changes colours: two pages show it.
        const std::size_t shown = v.scheme == "dark" ? 2 : pages.size();
        // Seven pages in each of the two light views and two in the dark one make 16 page loads.
        for (const auto& path : std::span(pages).first(shown)) {
            const std::string where = path + " at " + std::to_string(v.width) + " " + v.scheme;
            // Drops what the previous page left behind; otherwise its load event would end the
            // wait below too early, and its errors would be blamed on this page.
            browser.clear_events();
            ASSERT_TRUE(browser.call("Page.navigate", {{"url", base::json::Value((*server)->url(path))}}, session));
            // `Page.navigate` answers before the page has finished loading, so the probe has to
            // wait for this event to find styles and scripts in place.
            ASSERT_TRUE(browser.wait_event("Page.loadEventFired")) << where;
            auto result = browser.call(
                "Runtime.evaluate",
                {{"expression", base::json::Value(probe)}, {"returnByValue", base::json::Value(true)}}, session);
            ASSERT_TRUE(result) << where;
            // The reply wraps the value in an object of its own, hence `result` and then `value`;
            // that value is the probe's JSON text, which still needs parsing.
            auto facts = base::json::parse(result->as_object().at("result").as_object().at("value").as_string());
            ASSERT_TRUE(facts) << where;
            const auto& f = facts->as_object();
            // Not an equality, because the window's width includes a vertical scrollbar and the
            // content's does not: a 15 pixel scrollbar gives -15 on a page that fits.
            EXPECT_LE(f.at("overflow").as_f64(), 0.0) << where << ": scrolls sideways";
            EXPECT_EQ(f.at("background").as_string(), v.background) << where;
            // Only the notes in these two folders are held to a sidebar position; for a page
            // without a sidebar the probe returns an empty string.
            if (path.starts_with("/guide/") || path.starts_with("/code/")) {
                EXPECT_EQ(f.at("sidebar").as_string(), v.sidebar) << where;
            }
            // The tomatoes page carries the image inserted above, so there a zero means that the
            // script ran and had done its work by the load event.
            EXPECT_EQ(f.at("lazy").as_f64(), 0.0) << where << ": a lazy image kept its placeholder";
            EXPECT_EQ(f.at("mode").as_string(), "CSS1Compat") << where << ": not in standards mode";
            EXPECT_EQ(f.at("repeated_ids").as_f64(), 0.0) << where;
            for (const auto& e : browser.events()) {
                const auto& method = e.as_object().at("method").as_string();
                const auto& params = e.as_object().at("params").as_object();
                // Uncaught exceptions, calls to `console.error` and error entries of the browser's
                // log, failed loads among them, count as errors; warnings do not. The method is
                // compared first because `type` and `entry` are looked up only on the events that
                // carry them.
                const bool error =
                    method == "Runtime.exceptionThrown" ||
                    (method == "Runtime.consoleAPICalled" && params.at("type").as_string() == "error") ||
                    (method == "Log.entryAdded" && params.at("entry").as_object().at("level").as_string() == "error");
                EXPECT_FALSE(error) << where << ": " << base::json::to_string(e);
            }
        }
    }
}

}  // namespace
