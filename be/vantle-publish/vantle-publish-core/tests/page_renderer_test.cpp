/*
 * Drives whole page requests through a publishing engine built in memory and compares the body,
 * template, page id or error that comes back. The fixture supplies a small index, raw templates
 * and stub collaborators; a test then adds a script pool, either a stub that answers at once or a
 * real one running a JavaScript file. A request is tried against posts and templates first and
 * falls back to the script, and a folder URL can further fall back to a post of that folder. The
 * later tests cover time-outs and which threads do the work.
 */
#include "vantle_publish_core/page_renderer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "base/async/runtime.hpp"
#include "support/env_var.hpp"
#include "support/temp_dir.hpp"
#include "support/wait_for.hpp"
#include "tpls/response.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/js_render.hpp"
#include "vantle_publish_core/js_render/pool.hpp"
#include "vantle_publish_core/memory_index/index.hpp"
#include "vantle_publish_core/render/error.hpp"
#include "vantle_publish_core/testing/index_support.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"
#include "vexa/vexa.hpp"

namespace vantle_publish_core::page_renderer {
namespace {

// The engine asks its template holder for the current set through `try_vexa`; here that is a fixed
// pointer, so it cannot fail or change between requests.
struct Templates {
    std::shared_ptr<const ::vexa::Vexa> engine;
    base::Result<std::shared_ptr<const ::vexa::Vexa>> try_vexa() const { return engine; }
};

// Note texts come from a map that a test fills by logical path. A path without an entry is an
// error, not an empty note.
class Notes : public engine::ContentReader {
public:
    std::map<std::string, std::string> texts;
    base::Result<std::string> read_markdown(std::string_view path) const override {
        auto it = texts.find(std::string(path));
        if (it == texts.end()) return base::err::fail("no note " + std::string(path));
        return it->second;
    }
};

// Offers a ready page for a single path and declines the rest with nullopt, which lets the
// renderer carry on with its usual steps.
class Extensions : public engine::RenderExtensions {
public:
    ::vexa::Result<std::optional<base::json::Value>> serialize_post_for_vexa(const std::shared_ptr<render::RenderSite>&,
                                                                             const domain::SharedPost&, bool,
                                                                             const ::vexa::Args&) const override {
        return std::nullopt;
    }
    std::optional<std::string> read_extend_page(std::string_view path) const override {
        if (path == "/docs/a.html") return std::string("extend page");
        return std::nullopt;
    }
    bool env_is_preview() const override { return false; }
};

// Answers every task at once: its name; page-not-found for folders and "nothing..."; a render
// error for broken.html; no answer for lost/.
class ScriptPool : public js_render::JsRender {
public:
    // Runs inside the caller, so the reply is already waiting when this returns. For lost/ it
    // returns true without sending: the task counts as accepted, but `reply` is destroyed on
    // return and the receiver is left without an answer.
    bool enqueue_task(js_render::TaskMeta task, js_render::ReplySender reply, base::async::CancelToken) const override {
        names.push_back(task.name);
        request_ids.push_back(task.data.contains("request_id") ? task.data.at("request_id").as_string() : "");
        // Starts as a success holding text; the branches below replace it with a failure for the
        // names that should fail.
        js_render::TaskOutcome outcome = "script " + task.name;
        if (task.name == "lost/") return true;
        if (task.name.ends_with('/') || task.name.starts_with("nothing"))
            outcome =
                std::unexpected(js_render::JsRenderFailure{js_render::JsRenderErrorCode::PageNotFound, "no page"});
        if (task.name == "broken.html")
            outcome = std::unexpected(js_render::JsRenderFailure{js_render::JsRenderErrorCode::RenderError, "boom"});
        reply.try_send(std::move(outcome));
        return true;
    }
    std::uint64_t recv_timeout_ms() const override { return 0; }
    const std::shared_ptr<js_render::JsRenderContextCache>& context_cache() const override { return cache; }
    void shutdown() override {}

    // Mutable because `enqueue_task` is const in the interface, yet the tests need the order of
    // the names asked for.
    mutable std::vector<std::string> names;
    mutable std::vector<std::string> request_ids;
    std::shared_ptr<js_render::JsRenderContextCache> cache = js_render::make_context_cache();
};

// `SetUp` fills the index before the engine gets its templates, configuration and link resolver,
// and attaches the renderer last. No script pool is set, so a test that wants one adds it, and one
// that does not sees the result of templates alone.
class PageFlow : public ::testing::Test {
protected:
    void SetUp() override {
        memory_index::snapshot::IndexRebuildInput in;
        in.posts = {test::note("/docs/post.md", "title: Post\nslug: post\ntemplate: post.html"),
                    test::note("/blog/index.md", "title: Blog\nslug: index\ntemplate: post.html"),
                    test::note("/guide/_nav.md", "title: Nav", "- [[intro]]\n"),
                    test::note("/guide/intro.md", "title: Intro\nslug: intro"), test::note("/empty/x.md", "title: X")};
        // Applies to notes that name no template, such as /guide/intro.md, which is therefore
        // rendered with post.html too.
        in.default_project_template = "post.html";
        in.folders["/guide/"].url_slug = "guide";
        in.folders["/empty/"].url_slug = "empty";
        index->reset_posts(std::move(in));
        // The navigation text is given twice: in the index input above, and here for reads that go
        // through the content reader.
        notes->texts["/guide/_nav.md"] = "- [[intro]]\n";
        auto te = std::make_shared<::vexa::Vexa>();
        EXPECT_TRUE(te->add_raw_templates(std::map<std::string, std::string>{
            {"post.html",
             "<head></head>{{ __post.title }}|{{ __qs.page | default(value='-') }}|{{ __lang }}|{{ __qs.nav_file | "
             "default(value='') | safe }}"},
            {"tags/index.p2.html", "tags {{ __qs.page }}"},
            {"list/index.html", "list {{ __qs.page }}"},
            {"blog/index.p3.html", "listing {{ __qs.page }} {{ __page_url | safe }}"},
            {"pages/about.html", "about"},
            {"rel.html", "<a href='a.html'>A</a>"},
            {"where.html", "io thread: {{ on_io_thread() }}"}}));
        // Lets a template report which kind of thread is rendering it. The function captures the
        // fixture, so the engine must not render after the fixture is gone.
        te->register_function("on_io_thread", [this](const ::vexa::Args&) -> ::vexa::Result<base::json::Value> {
            return runtime.on_io_thread();
        });
        engine->set_tpls(Templates{te});
        engine->set_project_config(config::ProjectConfig{});
        engine->set_assets(std::make_shared<Resolver>(engine));
        attach_default_page_renderer(engine);
    }
    class Resolver : public engine::AssetResolver {
    public:
        // Holds the engine weakly because the engine owns the resolver; a shared pointer here
        // would make a cycle and neither would be freed.
        explicit Resolver(std::weak_ptr<engine::PublishEngine> e) : e_(std::move(e)) {}
        // Treats the link target as a slug and ignores the page it stands on. An unknown slug
        // gives nullopt, meaning an unresolved link and not an error.
        std::expected<std::optional<std::string>, vantle_markdown::inner_link::InnerLinkResolveError>
        resolve_inner_link(std::string_view, std::string_view target) const override {
            auto e = e_.lock();
            auto post = e->index()->find_by_slug(target);
            if (!post) return std::nullopt;
            return e->index()->get_post_url(post->logical_path);
        }

    private:
        std::weak_ptr<engine::PublishEngine> e_;
    };

    // Renders on the calling thread's time and returns the page or the error, so tests can use it
    // without touching the runtime.
    base::Result<domain::PageResponse> get(std::string path, base::json::Object query = {}) const {
        return render_page_blocking(*engine->page_renderer(), {std::move(path), std::nullopt, std::move(query)});
    }
    // Starts the same request as a task on the fixture's runtime; the caller must join the handle
    // to get the page.
    base::async::TaskHandle<PageResult> get_async(std::string path, base::json::Object query = {}) {
        return runtime.spawn(
            render_page_async(runtime, engine->page_renderer(), {std::move(path), std::nullopt, std::move(query)}));
    }
    // Dereferences the lookup directly, so the path must already be in the index.
    std::string url(std::string_view path) const { return *index->get_post_url(path); }

    // Declared first and so destroyed last: the engine, whose template function uses the runtime,
    // is gone before it.
    base::async::Runtime runtime{{.io_threads = 2, .blocking_threads = 2, .name = "page-test"}};
    std::shared_ptr<memory_index::index::MemoryPostIndex> index =
        std::make_shared<memory_index::index::MemoryPostIndex>("");
    std::shared_ptr<Notes> notes = std::make_shared<Notes>();
    std::shared_ptr<engine::PublishEngine> engine =
        std::make_shared<engine::PublishEngine>(index, notes, std::make_shared<const site::SiteConfig>());
};

// The number in a name such as index.p2.html becomes the page parameter and overrides a query of
// page=9, hence "tags 2". Zero is a missing page, a non-digit like px is an invalid parameter, and
// a.b.c.html is simply not found because its middle part does not have the form of a page number.
// A path with neither a slash at the end nor an extension asks for a redirect.
TEST_F(PageFlow, PathsAndPageNumbers) {
    struct Case {
        std::string path;
        base::json::Object query;
        std::string result;
    };
    for (const Case& c : std::vector<Case>{
             {"/docs", {}, "path requires trailing slash redirect: /docs"},
             {"", {}, "path requires trailing slash redirect: "},
             {"/tags/index.p2.html", {{"page", 9}}, "tags 2"},
             {"/blog/index.p3.html", {}, "listing 3 /blog/index.p3.html"},
             {"/blog/index.p0.html", {}, "page not found: /blog/index.p0.html"},
             {"/blog/index.px.html", {}, "invalid page parameter: x, error: invalid digit found in string"},
             {"/blog/a.b.c.html", {}, "page not found: /blog/a.b.c.html"},
             {"/about.html", {}, "js render not initialize"},
         }) {
        const auto page = get(c.path, c.query);
        // Success and failure share one column: the body if there is a page, else the error
        // message.
        EXPECT_EQ(page ? page->body : page.error().message(), c.result) << c.path;
    }
}

TEST_F(PageFlow, ScriptPool) {
    auto pool = std::make_shared<ScriptPool>();
    engine->set_js_render(pool);
    // The script is asked by name without the leading slash.
    EXPECT_EQ(get("/about.html")->body, "script about.html");
    const auto lost = get("/lost/");
    ASSERT_FALSE(lost);
    ASSERT_TRUE(lost.error().find<render::error::ViewError>());
    // An accepted task whose reply never arrives is reported like a missing script engine, not as
    // a missing page.
    EXPECT_TRUE(lost.error().find<render::error::ViewError>()->as<render::error::ViewError::JsRenderNotSetup>());
    const auto broken = get("/broken.html");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "RENDER_ERROR: boom");
    // The original failure stays reachable in the error, so callers can tell a script that threw
    // from a page that does not exist.
    ASSERT_TRUE(broken.error().find<js_render::JsRenderFailure>());
    test_log::Capture capture;
    const auto missing = get("/nothing/x.html");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "resource not found: PAGE_NOT_FOUND: no page") << missing.error().message();
    // One entry for each request in the order made: a failed render is not retried under the same
    // or another name.
    EXPECT_EQ(pool->names, (std::vector<std::string>{"about.html", "lost/", "broken.html", "nothing/x.html"}));
    // The id handed to the script is the key of the render context in the pool's cache, so the
    // entry must still be there after the request has ended, failed ones included.
    for (const auto& id : pool->request_ids) {
        EXPECT_EQ(id.size(), 16u);
        EXPECT_TRUE(pool->cache->get(id));
    }
}

TEST_F(PageFlow, PostsAndExtendPages) {
    const auto post = get(url("/docs/post.md"));
    ASSERT_TRUE(post) << post.error().message();
    // Read against post.html: title, then "-" since no page number was given, the language, and an
    // empty nav_file.
    EXPECT_EQ(post->body, "<head></head>Post|-|en_US|");
    EXPECT_EQ(post->template_path, "post.html");
    EXPECT_EQ(post->page_id, index->find_by_path("/docs/post.md")->id);
    engine->set_extensions(std::make_shared<Extensions>());
    EXPECT_EQ(get("/docs/a.html")->body, "extend page");
    // An extend page is taken as it is, so there is no template to name.
    EXPECT_FALSE(get("/docs/a.html")->template_path);
    // Set last because it takes over: /x would otherwise get the trailing-slash redirect, but now
    // it shows this text.
    engine->set_parse_error_html("broken notes");
    EXPECT_EQ(get("/x")->body, "broken notes");
}

// A post is served at the URL the index gives it, whatever dots, blanks or letters its slug
// holds: a page number is read only from a name that is no post's.
TEST_F(PageFlow, PostsWithDotsInTheirUrls) {
    // "a.p2" is the sharpest case: its URL looks like page 2 of a listing called "a", yet the post
    // must win and its body must show "-" for the page.
    const std::vector<std::pair<std::string, std::string>> slugs = {{"/docs/range.md", "v1..v2"},
                                                                    {"/docs/version.md", "v1.2"},
                                                                    {"/docs/numbered.md", "a.p2"},
                                                                    {"/docs/spaced.md", "with space.x"},
                                                                    {"/docs/letters.md", "\u65e5\u672c.\u8a9e"}};
    for (const auto& [path, slug] : slugs) {
        index->upsert_post(test::note(path, "title: T\nslug: \"" + slug + "\"\ntemplate: post.html"), {});
        const std::string at = url(path);
        const auto page = get(at);
        ASSERT_TRUE(page) << at << ": " << page.error().display_chain();
        EXPECT_EQ(page->body, "<head></head>T|-|en_US|") << at;
        EXPECT_EQ(page->page_id, index->find_by_path(path)->id) << at;
    }
    // Asked once more with the dotted posts in place, to show that they do not disturb names that
    // belong to no post.
    EXPECT_EQ(get("/tags/index.p2.html")->body, "tags 2");
    EXPECT_EQ(get("/blog/a.b.c.html").error().message(), "page not found: /blog/a.b.c.html");
}

// A numbered listing page without a template of its own is its listing's template with the
// page number; a template of its own wins.
TEST_F(PageFlow, NumberedListingPagesUseTheListingTemplate) {
    for (const char* path : {"/list/index.p2.html", "/list/index.p21.html", "/list/index.p300.html"}) {
        const auto page = get(path);
        ASSERT_TRUE(page) << path << ": " << page.error().display_chain();
        // "/list/index.p" is 13 characters and ".html" is 5, so the number is what remains after
        // taking 18 from the length: "/list/index.p21.html" has 20 characters, which leaves the
        // two of "21".
        const std::string number = std::string(path).substr(13, std::string(path).size() - 18);
        EXPECT_EQ(page->body, "list " + number) << path;
        EXPECT_EQ(page->template_path, "list/index.html") << path;
    }
    EXPECT_EQ(get("/blog/index.p3.html")->template_path, "blog/index.p3.html");
    // Only page 2 of tags has a template and there is no tags/index.html to borrow, so page 3
    // fails.
    EXPECT_FALSE(get("/tags/index.p3.html"));
}

// A page that neither a template nor a script makes is a missing page (answered 404), its text kept.
TEST_F(PageFlow, APageWithoutTemplateOrScriptIsMissing) {
    const auto page = get("/about.html");
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().message(), "js render not initialize");
    // Searched for by type inside the error, since the message alone does not say which status the
    // page is answered with.
    const auto* missing = page.error().find<tpls::response::BizError>();
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind, tpls::response::BizError::Kind::NotFound);
}

TEST_F(PageFlow, PostPagesShowTheIndexAsItIsNow) {
    const auto title_of = [&](std::string_view path) {
        const auto page = get(url(path));
        return page ? page->body : page.error().display_chain();
    };
    // Asking twice shows that a repeated request gives the same page while the index stands still;
    // the write after the loop must then show up at once under the unchanged URL.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(title_of("/docs/post.md"), "<head></head>Post|-|en_US|");
        EXPECT_TRUE(title_of("/guide/intro.md").starts_with("<head></head>Intro|-|en_US|")) << round;
    }
    index->upsert_post(test::note("/docs/post.md", "title: Post again\nslug: post\ntemplate: post.html"), {});
    EXPECT_EQ(title_of("/docs/post.md"), "<head></head>Post again|-|en_US|");
}

// The template renders without trouble, but its link has no leading slash, so the finished HTML is
// refused and the error names both page and template.
TEST_F(PageFlow, RelativeLinksFailThePage) {
    test_log::Capture capture;
    const auto page = get("/rel.html");
    ASSERT_FALSE(page);
    EXPECT_TRUE(
        page.error().message().starts_with("relative link not allowed on page `/rel.html`\ntemplate: `rel.html`"));
    ASSERT_EQ(capture.events().size() > 0, true);
}

// The stub pool answers page-not-found for names ending in a slash, which is what brings the
// folder fallback into play. /blog/ finds its index post, /guide/ goes through its navigation note
// to intro, and /empty/ has neither and keeps the script's error.
TEST_F(PageFlow, DirectoryPagesFallBack) {
    auto pool = std::make_shared<ScriptPool>();
    engine->set_js_render(pool);
    // The folder's index post, then the first chapter of its navigation note, under the folder URL.
    const auto blog = get("/blog/");
    ASSERT_TRUE(blog) << blog.error().message();
    EXPECT_EQ(blog->page_id, index->find_by_path("/blog/index.md")->id);
    const auto guide = get("/guide/");
    ASSERT_TRUE(guide) << guide.error().message();
    EXPECT_EQ(guide->page_id, index->find_by_path("/guide/intro.md")->id);
    // The last field is filled here because a chapter shown under its folder's URL is given the
    // navigation note it came from.
    EXPECT_EQ(guide->body, "<head></head>Intro|-|en_US|/guide/_nav.md");
    // The index itself also gives the first chapter for the folder's index URL, although that post
    // has a slug of its own.
    EXPECT_EQ(index->find_by_url_path("/guide/index.html"), index->find_by_path("/guide/intro.md"));
    test_log::Capture capture;
    const auto empty = get("/empty/");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message(), "resource not found: PAGE_NOT_FOUND: no page");
    int warned = 0;
    for (const auto& e : capture.events()) warned += e.message == "page render failed: template not found";
    // The warning belongs to the final miss and is logged once, not again for each fallback tried.
    EXPECT_EQ(warned, 1);
}

TEST_F(PageFlow, DirectoryPagesFallBackWithoutRenderScript) {
    // A theme of templates alone: a folder URL without a template of its own still shows the
    // folder's index post or first chapter; a folder with neither is a template miss.
    struct Case {
        std::string path;
        std::string result;
    };
    for (const Case& c : std::vector<Case>{
             {"/blog/", index->find_by_path("/blog/index.md")->id},
             {"/guide/", index->find_by_path("/guide/intro.md")->id},
             {"/empty/", "resource not found: template not exist: empty/index.html"},
         }) {
        const auto page = get(c.path);
        // A page is recognised by its post id; "-" would mark a page that came from something
        // other than a post.
        EXPECT_EQ(page ? page->page_id.value_or("-") : page.error().message(), c.result) << c.path;
    }
}

// Pages by name; "missing..." is not found, broken.html throws, wait.html answers after the
// query's ms, busy.html never ends.
constexpr const char* kRenderScript = R"JS(
export async function renderPage(name, data) {
  if (name.startsWith('missing')) { const e = new Error('no such page'); e.code = 'PAGE_NOT_FOUND'; throw e; }
  if (name === 'broken.html') throw new Error('boom');
  if (name === 'busy.html') for (;;) {}
  if (name === 'wait.html') return new Promise((done) => setTimeout(() => done('waited'), data.qs.ms));
  if (name === 'rel-script.html') return '<a href="x.html">x</a>';
  return `<head></head>${name}|${data.tpl_path}|${data.page_url}|${data.qs.page ?? '-'}|${data.request_id}`;
}
export function renderDcard() { return ''; }
export function ping() {}
)JS";

// Writes the script into the caller's directory and starts a real pool on it, with `slots` used
// for both limits. A failed start is recorded as a test failure and gives a null pointer.
std::shared_ptr<js_render::JsRenderPool> script_pool(test_support::TempDir& dir, std::size_t slots) {
    dir.write("render.js", kRenderScript);
    auto made = js_render::JsRenderPool::with_limits(1, dir / "render.js", nullptr, slots, slots);
    EXPECT_TRUE(made.has_value());
    return made ? std::move(*made) : nullptr;
}

std::string outcome(const PageResult& page) { return page ? page->body : page.error().message(); }

// None of these paths has a template or post, so the request reaches the script, which echoes the
// data it was given. /notes/ shows the mapping: the name stays "notes/", the template path becomes
// notes/index.html and the page URL /notes/. The number in index.p4.html arrives as qs.page.
TEST_F(PageFlow, TemplateThenTheRenderScript) {
    test_support::TempDir dir;
    auto pool = script_pool(dir, 2);
    engine->set_js_render(pool);
    struct Case {
        std::string path;
        std::string body;  // the request id is cut off
        std::optional<std::string> template_path;
    };
    for (const Case& c : std::vector<Case>{
             {"/notes/", "<head></head>notes/|notes/index.html|/notes/|-|", "notes/index.html"},
             {"/index.html", "<head></head>index.html|index.html|/|-|", "index.html"},
             {"/notes/index.p4.html", "<head></head>notes/index.p4.html|notes/index.p4.html|/notes/index.p4.html|4|",
              "notes/index.p4.html"},
             {"/broken.html", "RENDER_ERROR: boom", std::nullopt},
             {"/missing.html", "resource not found: PAGE_NOT_FOUND: no such page", std::nullopt},
         }) {
        test_log::Capture capture;
        const auto page = get(c.path);
        std::string body = outcome(page);
        if (page) {
            // The script prints the request id after the last bar. It differs from one request to
            // the next, so it is checked against the cached context and then cut off before the
            // body is compared.
            const std::string id = body.substr(body.rfind('|') + 1);
            ASSERT_EQ(id.size(), 16u) << body;
            const auto data = pool->context_cache()->get(id);
            ASSERT_TRUE(data) << c.path;
            EXPECT_EQ((*data)->at("request_id").as_string(), id);
            EXPECT_EQ((*data)->at("tpl_path").as_string(), c.template_path.value_or(""));
            body.resize(body.size() - id.size());
        }
        EXPECT_EQ(body, c.body) << c.path;
        EXPECT_EQ(page ? page->template_path : std::nullopt, c.template_path) << c.path;
        // Only a missing page counts as a template miss. The script that throws "boom" is a
        // failure of another kind and must not raise this warning.
        int warned = 0;
        for (const auto& e : capture.events()) {
            if (e.message != "page render failed: template not found") continue;
            ++warned;
            EXPECT_NE(e.fields.find("pipeline=VexaThenJs"), std::string::npos) << e.fields;
            EXPECT_NE(e.fields.find("detail=resource not found: PAGE_NOT_FOUND: no such page"), std::string::npos);
        }
        EXPECT_EQ(warned, c.path == "/missing.html" ? 1 : 0) << c.path;
    }
    const auto broken = get("/broken.html");
    ASSERT_TRUE(broken.error().find<js_render::JsRenderFailure>());
    const auto missing = get("/missing/");
    ASSERT_TRUE(missing.error().find<render::error::ViewError>());
    EXPECT_TRUE(missing.error().find<render::error::ViewError>()->as<render::error::ViewError::PageNotFound>());
    // HTML from a script goes through the same link check as a template's, and the message lists
    // each link found with its text.
    const auto rel = get("/rel-script.html");
    EXPECT_TRUE(
        outcome(rel).starts_with("relative link not allowed on page `/rel-script.html`\ntemplate: "
                                 "`rel-script.html`\nfound 1 relative link(s):\n  - href=`x.html` text=\"x\""))
        << outcome(rel);
}

// By the figures beside the variable, the busy tasks free their slots after about 800 ms. The
// page's task then needs 600 ms, which is within its own limit, but ends near 1400 ms, well past
// the 1 s its caller waits. So the caller's watchdog is what ends the request.
TEST_F(PageFlow, AScriptPastTheWatchdogIsNotSetUp) {
    test_support::EnvVar watchdog("VANTLE_JS_RENDER_RECV_TIMEOUT_SECS", "0");  // 1 s, and 800 ms per task
    test_support::TempDir dir;
    auto pool = script_pool(dir, 2);
    engine->set_js_render(pool);
    auto& log = vpc_test::log_lines();
    // The log lines are shared between tests, so they are cleared before this one counts its own.
    log.clear();
    // Both slots are busy until their tasks' own time-out; the page's task runs after that and
    // answers after its caller has stopped waiting.
    std::vector<js_render::ReplyReceiver> busy;
    for (int i = 0; i < 2; ++i) {
        auto [tx, rx] = js_render::reply_channel();
        ASSERT_TRUE(pool->enqueue_task({"busy.html", {}}, std::move(tx), base::async::CancelToken()));
        // The receivers are kept until the end of the test, so the busy tasks still have someone
        // listening while they hold the slots.
        busy.push_back(std::move(rx));
    }
    const auto page = get("/wait.html", {{"ms", 600}});
    ASSERT_FALSE(page);
    ASSERT_TRUE(page.error().find<render::error::ViewError>());
    EXPECT_TRUE(page.error().find<render::error::ViewError>()->as<render::error::ViewError::JsRenderNotSetup>());
    EXPECT_EQ(page.error().message(), "js render not initialize");
    EXPECT_EQ(log.starting_with("vantle_publish_core::js_render::render|ERROR|js_render recv watchdog timeout").size(),
              1u);
}

TEST_F(PageFlow, TheAsyncEntryRendersOnTheBlockingPool) {
    test_support::TempDir dir;
    engine->set_js_render(script_pool(dir, 2));
    // Started on an I/O thread, the template still renders on the blocking pool.
    auto direct = runtime.spawn(engine->page_renderer()->render_page({"/where.html", std::nullopt, {}}));
    EXPECT_EQ(outcome(*direct.join()), "io thread: true");
    auto hopped = get_async("/where.html");
    EXPECT_EQ(outcome(*hopped.join()), "io thread: false");

    // A page waiting for its script holds no pool thread: with both blocking threads taken by
    // waits, a template page still renders.
    auto& log = vpc_test::log_lines();
    log.clear();
    std::vector<base::async::TaskHandle<PageResult>> waits;
    // Two waits match the runtime's two blocking threads and the pool's two slots, so a wait that
    // held its thread would leave none for the post below.
    for (int i = 0; i < 2; ++i) waits.push_back(get_async("/wait.html", {{"ms", 3000}}));
    // Both requests must have reached the script before the post is asked for, or the test could
    // pass while a blocking thread was still free.
    ASSERT_TRUE(test_support::wait_for([&] {
        return log.starting_with("vantle_publish_core::render::page|DEBUG|fallback to try js render: wait.html")
                   .size() == 2;
    }));
    auto post = get_async(url("/docs/post.md"));
    EXPECT_EQ(outcome(*post.join()), "<head></head>Post|-|en_US|");
    // Shows that the post was finished during the waits and not after them; the 3 s delay leaves
    // room for that.
    for (auto& wait : waits) EXPECT_FALSE(wait.finished());
    for (auto& wait : waits) EXPECT_EQ(outcome(*wait.join()), "waited");
}

}  // namespace
}  // namespace vantle_publish_core::page_renderer
