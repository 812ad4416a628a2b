// The built-in theme paper over the sample workspace: every kind of page renders through the page
// renderer without a template error and shows its landmarks.

#include <gtest/gtest.h>

#include "base/async/runtime.hpp"
#include "config/config.hpp"
#include "render/reload.hpp"
#include "serve/reload_content_index.hpp"
#include "storage/fs_sync.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish/publish_runtime.hpp"
#include "vantle_publish/theme/install.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/index.hpp"
#include "vantle_publish_core/inner_link.hpp"
#include "vantle_publish_core/page_renderer.hpp"
#include "vantle_publish_core/render/post_serialize.hpp"
#include "vantle_publish_core/testing/theme_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace engine = vantle_publish_core::engine;
using vantle_publish::publish_runtime::PublishRuntime;

// Post content through the core's file-system serialisation, as the publish runtime's host gives it.
class PostHost : public engine::RenderExtensions {
public:
    ::vexa::Result<std::optional<base::json::Value>> serialize_post_for_vexa(
        const std::shared_ptr<engine::PublishEngine>& e, const vantle_publish_core::domain::SharedPost& post,
        bool full_content, const ::vexa::Args& args) const override {
        // The core and the template engine use different error types. The failure is passed on as
        // the text of its whole chain, so the underlying cause still shows in a failed render.
        auto json = vantle_publish_core::render::post_serialize::serialize_post_for_vexa_filesystem(e, *post,
                                                                                                    full_content, args);
        if (!json) return ::vexa::fail(::vexa::Error(json.error().display_chain()));
        return std::optional<base::json::Value>(std::move(*json));
    }
    std::optional<std::string> read_extend_page(std::string_view) const override { return std::nullopt; }
    bool env_is_preview() const override { return true; }
};

// Wiki links through the core's resolver.
class LinkHost : public engine::AssetResolver {
public:
    // The engine is given this resolver, so the pointer back to it is weak; a shared one could
    // make the two keep each other alive. It is locked anew for each link.
    LinkHost(std::weak_ptr<const engine::PublishEngine> e, std::string root) : e_(std::move(e)), root_(std::move(root)) {}
    std::expected<std::optional<std::string>, vantle_markdown::inner_link::InnerLinkResolveError> resolve_inner_link(
        std::string_view current_page_path, std::string_view target) const override {
        // Root and page path are joined without a separator, so the page path must bring its own
        // leading slash: root /w and /recipes/pesto.md give /w/recipes/pesto.md. An empty page
        // path stays empty instead of turning into the root folder.
        const vantle_publish_core::inner_link::InnerLinkResolveContext context{
            e_.lock(), root_, current_page_path.empty() ? std::string() : root_ + std::string(current_page_path)};
        auto found = vantle_publish_core::inner_link::resolve_inner_link(context, target);
        if (!found) return std::unexpected(std::move(found.error()));
        // A target that is not found is no error: the caller gets an empty value and can tell it
        // apart from a failed lookup.
        if (!*found) return std::nullopt;
        return (*found)->url;
    }

private:
    std::weak_ptr<const engine::PublishEngine> e_;
    std::string root_;
};

// The site is built once for the suite and shared, since it has to install a theme, load the
// configs and index the content. Tests should only read it, as changes would carry over to the
// next one.
class PaperSite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { site_ = new Site; }
    static void TearDownTestSuite() {
        delete site_;
        site_ = nullptr;
    }

    // Members are destroyed in reverse order, so the reference to the publish runtime is released
    // before io stops, and io stops before the temporary folder goes.
    struct Site {
        test_support::TempDir dir;
        base::async::Runtime io{{.io_threads = 2, .blocking_threads = 4, .name = "paper-test"}};
        std::shared_ptr<PublishRuntime> runtime;
        fs::path work;

        Site() {
            work = dir / "garden";
            // Works on a copy, so that installing the theme and anything else written under
            // __vantle leaves the sample workspace unchanged.
            fs::copy(fs::path(QUILLO_EXAMPLES_DIR) / "garden", work, fs::copy_options::recursive);
            fs::create_directories(work / "__vantle/theme");
            // The theme has to be on disk before the steps below, which read its config file and
            // its templates from the work folder.
            auto installed = theme_test::run_here(vantle_publish::theme::install(work, "paper", false, {}));
            EXPECT_TRUE(installed) << installed.error().display_chain();
            vantle_publish::serve::ServeArgs args;
            args.work_dir = work.string();
            auto made = PublishRuntime::from_filesystem(args);
            EXPECT_TRUE(made) << made.error().display_chain();
            runtime = *made;
            vantle_publish::storage::fs_sync::install_fs_sync(runtime, io);
            // Each call to run blocks until its task has ended, so the steps happen strictly in
            // turn: site config, theme config, templates, then the content index.
            run(vantle_publish::config::hot_load_configs(io, runtime, work / "__vantle/vantle.yaml", nullptr));
            run(vantle_publish::config::hot_load_theme_config(
                io, runtime, work / "__vantle/theme/paper/vantle-theme.yaml", nullptr));
            auto loaded = vantle_publish::render::reload_templates(*runtime);
            EXPECT_TRUE(loaded) << loaded.error().display_chain();
            run(vantle_publish::serve::reload_content_index(runtime, nullptr));
            // The hosts are swapped last, in place of what from_filesystem installed. The content
            // root is read at this point too, after the configs have been loaded.
            const auto& e = runtime->engine();
            e->set_extensions(std::make_shared<PostHost>());
            e->set_assets(std::make_shared<LinkHost>(e, e->site()->content_root));
        }
        // Runs the task on the pool and waits for it. There are two layers of failure: join itself
        // may fail, or the task may end with an error. ASSERT_TRUE leaves only this function, so
        // the constructor goes on with its next step after a failure.
        void run(base::async::Task<base::Result<void>> task) {
            auto done = io.spawn(std::move(task)).join();
            ASSERT_TRUE(done);
            EXPECT_TRUE(*done) << done->error().display_chain();
        }
        std::string url_of(const std::string& logical_path) const {
            // A post missing from the index gives a readable text instead of a URL. It then fails
            // as a page path or landmark, and the failure names the post.
            return runtime->engine()->index()->get_post_url(logical_path).value_or("no url for " + logical_path);
        }
        // Renders one page and returns its body. Without a language the context stays empty and
        // the site's own language applies, which the first home case expects to be en-US.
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

PaperSite::Site* PaperSite::site_ = nullptr;

TEST_F(PaperSite, EveryPageKindRendersWithItsLandmarks) {
    const Site& s = *site_;
    struct Case {
        std::string kind;
        std::string path;
        std::vector<std::string> landmarks;
    };
    // Post addresses are taken from the index through url_of, so the table does not depend on how
    // the site forms its URLs. The paging cases do fix the names: page 2 is /index.p2.html, and
    // its link back to page 1 is / rather than /index.html.
    const std::vector<Case> cases{
        {"home", "/index.html",
         {"<!DOCTYPE html>", "<html lang=\"en-US\">", "<title>The Garden</title>", "/assets/paper.css",
          "class=\"post-list\"", "href=\"" + s.url_of("/journal/autumn.md") + "\"", "rel=\"next\"",
          "href=\"/index.p2.html\"", "Page 1 / 3"}},
        {"home, second page", "/index.p2.html", {"Page 2 / 3", "rel=\"prev\" href=\"/\"", "href=\"/index.p3.html\""}},
        {"post with a table of contents", s.url_of("/guide/writing-notes.md"),
         {"<h1 class=\"post-title\">Writing notes</h1>", "class=\"toc\"", "<time datetime=\"2026-01-06\">",
          "#tag-markdown", "class=\"nav-tree\"", "aria-current=\"page\"", "rel=\"prev\"", "rel=\"next\"",
          "<mark>marked</mark>", "footnote"}},
        {"post with code", s.url_of("/code/rust.md"), {"syn-", "language-rust", "class=\"nav-tree\""}},
        {"post with a table and a wiki link", s.url_of("/recipes/pesto.md"),
         {"<table>", "href=\"" + s.url_of("/plants/basil.md") + "\""}},
        {"post with a formula", s.url_of("/guide/formulas.md"), {"math-display", "math-inline"}},
        {"post with an image", s.url_of("/plants/basil.md"), {"<img"}},
        {"post with a content card", s.url_of("/guide/publishing.md"), {"dcard-callout", "Export often"}},
        {"post with a private zone", s.url_of("/journal/summer.md"), {"Watering every evening"}},
        {"folder with an index note", "/plants/index.html",
         {"<h1 class=\"post-title\">Plants</h1>", "class=\"folder-listing\"", "href=\"" + s.url_of("/plants/ferns.md") + "\""}},
        {"folder led by its first chapter", "/guide/index.html", {"<h1 class=\"post-title\">Getting started</h1>"}},
        {"tags", "/tags/index.html", {"id=\"tag-plants\"", "#herbs", "href=\"" + s.url_of("/plants/basil.md") + "\""}},
        {"folders", "/folders/index.html", {"class=\"folder-section\"", "recipes"}},
        {"not found", "/404.html", {"Page not found"}},
        {"home in Chinese", "/index.html", {"<html lang=\"zh-CN\">", "最新笔记"}},
    };
    for (const auto& c : cases) {
        // The language is chosen by the ending of the case name. Renaming that case would silently
        // render it in the default language and its landmarks would fail. The code zh_CN appears
        // as zh-CN in the html tag.
        auto body = s.page(c.path, c.kind.ends_with("Chinese") ? std::optional<std::string>("zh_CN") : std::nullopt);
        // A page that does not render ends the whole test, as there is no body to search. Missing
        // landmarks are only recorded, so one run lists them all.
        ASSERT_TRUE(body) << c.kind << " " << c.path << ": " << body.error().display_chain();
        for (const auto& landmark : c.landmarks)
            EXPECT_NE(body->find(landmark), std::string::npos) << c.kind << ": no " << landmark;
        // Private phrases are searched for on every page and not just on the post that has a
        // private zone, since listings and tag pages also draw on post content.
        for (const char* secret : {"blue pot", "author alone"})
            EXPECT_EQ(body->find(secret), std::string::npos) << c.kind << ": private text " << secret;
    }
}

}  // namespace
