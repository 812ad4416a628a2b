/*
 * Follows a card from its body text to HTML and into the post that holds it. A card name leads to
 * a template, to a card script or, when it has neither, to a task for the script render pool. The
 * fixture's engine starts with the first two and no pool, so tests of pool cards set one
 * themselves. The later tests run lists of prepared jobs in parallel and in sequence, and send a
 * whole post through the content pipeline, where a failing card ends the render or stays in place
 * as ignore_dcard_errors says.
 */
#include <gtest/gtest.h>

#include <thread>

#include "media_support.hpp"
#include "support/temp_dir.hpp"
#include "vantle_markdown/headings.hpp"
#include "vantle_markdown/render.hpp"
#include "vantle_publish_core/js_render/pool.hpp"
#include "vantle_publish_core/render/dcard.hpp"
#include "vantle_publish_core/render/media_vexa.hpp"
#include "vantle_publish_core/render/post_content.hpp"
#include "vantle_publish_core/render/post_dcard.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"
#include "vantle_publish_core/testing/vexa_holder.hpp"

namespace vantle_publish_core::render {
namespace {

using base::json::Value;

// Answers every card task with its name and the data it carried.
class EchoPool final : public js_render::JsRender {
public:
    // Replies before it returns, so the waiting side finds its answer at once; the HTML shows the
    // task name and data exactly as the pool received them.
    bool enqueue_task(js_render::TaskMeta task, js_render::ReplySender reply, base::async::CancelToken) const override {
        std::string html = "<b>" + task.name + " " + base::json::Value(task.data).dump() + "</b>";
        reply.try_send(js_render::TaskOutcome(std::move(html)));
        return true;
    }
    std::uint64_t recv_timeout_ms() const override { return 5000; }
    const std::shared_ptr<js_render::JsRenderContextCache>& context_cache() const override { return cache; }
    void shutdown() override {}
    std::shared_ptr<js_render::JsRenderContextCache> cache = js_render::make_context_cache();
};

// A theme script whose cards show their name, their data and the page they belong to.
constexpr const char* kRenderScript = R"JS(
export async function renderPage(name) { return 'page ' + name; }
export function ping() {}
export async function renderDcard(name, data) {
  await null;
  return '<b>' + name + '|' + data.a + '|' + data.page_context.title + '</b>';
}
)JS";

// A pool that runs kRenderScript from a temporary folder, with one page context already stored
// under the request id "r1".
struct RealPool {
    test_support::TempDir dir;
    std::shared_ptr<js_render::JsRenderPool> pool;

    RealPool() {
        dir.write("theme/render.js", kRenderScript);
        auto made = js_render::JsRenderPool::with_limits(1, dir / "theme/render.js", nullptr, 2, 2);
        EXPECT_TRUE(made) << made.error().display_chain();
        if (made) pool = std::move(*made);
        // A card script sees this object as data.page_context, which is why the cards rendered for
        // "r1" end in "Home".
        const auto page = std::make_shared<const base::json::Object>(base::json::Object{{"title", Value("Home")}});
        pool->context_cache()->insert("r1", page);
    }
};

// A media site whose template engine holds a small set of cards, each there for one route or rule:
// weather has a template and a manifest, both has a template and a script, and origin prints the
// post path it is given.
class DcardRender : public ::testing::Test {
protected:
    DcardRender() { install({}); }

    // Builds a fresh template engine on each call, so cards from an earlier install are gone,
    // while the standard ones are back. A given template with a standard name replaces that one.
    void install(const std::map<std::string, std::string>& templates) {
        auto te = std::make_shared<::vexa::Vexa>();
        media_vexa::register_host_media_vexa(site.engine, *te);
        std::map<std::string, std::string> all = {
            {"cards/weather.dcard.html", "<div class=\"w\">\n  <!-- c -->\n  {{ city }}   today\n</div>"},
            {"cards/weather.dcard.yaml", "js: [w.js]"},
            {"cards/both.dcard.html", "<i>template</i>"},
            {"cards/both.dcard.js", "'script'"},
            {"cards/origin.dcard.html", "{{ __origin_path }}|{{ x }}"},
        };
        for (const auto& [k, v] : templates) all[k] = v;
        EXPECT_TRUE(te->add_raw_templates(all));
        site.engine->set_tpls(test::VexaHolder{te});
    }

    // Sends markdown through the whole post pipeline as "/notes/p.md", the path that then shows up
    // in card errors.
    base::Result<std::string> render(const std::string& markdown) {
        vantle_markdown::MdRenderOptions options;
        return post_content::render_post_content_html(site.engine, "/notes/p.md", markdown, ::vexa::Args(), options,
                                                      nullptr, std::nullopt, 0);
    }

    test::MediaSite site;
};

TEST_F(DcardRender, TemplateCardsAreMinifiedAndMarked) {
    auto html = dcard::dcard_replacement(*site.engine, "city: Paris\n", "weather", "yaml", nullptr);
    ASSERT_TRUE(html) << html.error().display_chain();
    // The comment inside the template is gone and runs of white space shrink to one space. The
    // marker at the end names the card's yaml manifest, which the asset step later looks up.
    EXPECT_EQ(*html, "<div class=\"w\"> Paris today </div><!-- dcard:cards/weather.dcard.yaml -->");
    // The template wins over the script of the same name, and without a manifest no marker is
    // added.
    EXPECT_EQ(*dcard::dcard_replacement(*site.engine, "", "both", "yaml", nullptr), "<i>template</i>");
    ::vexa::Context base;
    base.insert("__origin_path", Value("/notes/p.md"));
    // The body sets __origin_path too, but the value from the base context wins; a card cannot
    // change which post it claims to belong to. Its own x still gets through.
    EXPECT_EQ(*dcard::dcard_replacement(*site.engine, "{\"__origin_path\": \"/x\", \"x\": 1}", "origin", "json", &base),
              "/notes/p.md|1");
}

TEST_F(DcardRender, EndlessTemplateCardsSpendTheRenderBudget) {
    // The nested loops ask for 10^12 rounds, so the test ends in reasonable time only if the
    // budget stops the render.
    install({{"cards/spin.dcard.html",
              "{% for i in range(end=1000000) %}{% for j in range(end=1000000) %}{% endfor %}{% endfor %}"}});
    auto html = dcard::dcard_replacement(*site.engine, "", "spin", "yaml", nullptr);
    ASSERT_FALSE(html);
    EXPECT_NE(html.error().display_chain().find("render budget exceeded in 'cards/spin.dcard.html' after "),
              std::string::npos)
        << html.error().display_chain();
}

TEST_F(DcardRender, BodyFormats) {
    // The message repeats the body, so an empty JSON body leaves nothing after the colon. "[1]"
    // and "- a" parse well but are lists, and a card needs named values. Formats are matched in
    // lower case, so "YAML" is refused just like "toml".
    const std::vector<std::pair<std::pair<std::string, std::string>, std::string>> failures = {
        {{"", "json"}, "invalid json dcard content: "},           {{"[1]", "json"}, "invalid json dcard content: [1]"},
        {{"- a\n", "yaml"}, "invalid dcard yaml content: - a\n"}, {{"a: 1\n", "YAML"}, "invalid dcard context format"},
        {{"a = 1\n", "toml"}, "invalid dcard context format"},
    };
    for (const auto& [input, message] : failures) {
        auto out = dcard::prepare_dcard_render(*site.engine, input.first, "weather", input.second, nullptr);
        ASSERT_FALSE(out) << input.first;
        EXPECT_EQ(out.error().message(), message);
    }
    // Unlike JSON, an empty YAML body is fine and means no data; "yml" works as "yaml". No
    // template or script is called nothing, so the result is a pool task, its name prefixed with
    // "dcard:".
    auto empty_yaml = dcard::prepare_dcard_render(*site.engine, "", "nothing", "yml", nullptr);
    ASSERT_TRUE(empty_yaml);
    const auto& task = std::get<js_render::TaskMeta>(empty_yaml->render);
    EXPECT_EQ(task.name, "dcard:nothing");
    EXPECT_TRUE(task.data.empty());
}

TEST_F(DcardRender, CardScriptValues) {
    // The value of the script's last expression becomes the HTML. Strings go in as they are,
    // numbers and booleans as text. List items are written as JSON and joined with commas, and an
    // object's entries are sorted by key and joined with spaces, so b before a in the source comes
    // out as a, then b.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"'<b>' + args.city + '</b>'", "<b>Paris</b>"},
        {"42", "42"},
        {"1.5 * 3", "4.5"},
        {"true", "true"},
        {"['a', 1]", "\"a\",1"},
        {"({b: 1, a: 'x'})", "a: \"x\" b: 1"},
    };
    for (const auto& [source, html] : cases) {
        install({{"cards/s.dcard.js", source}});
        auto out = dcard::dcard_replacement(*site.engine, "city: Paris\n", "s", "yaml", nullptr);
        ASSERT_TRUE(out) << source << ": " << out.error().display_chain();
        EXPECT_EQ(*out, html) << source;
    }
    // A script that ends without a value gives Null, which is not accepted as HTML. A promise, a
    // use of console and an assignment to an undeclared name fail as script errors instead.
    const std::vector<std::pair<std::string, std::string>> failures = {
        {"function f() {}", "invalid dcard return value: Null"},
        {"Promise.resolve(1)", "execute script failed: "},
        {"console.log('x'); 1", "execute script failed: "},
        {"undeclared = 1; 2", "execute script failed: "},
    };
    for (const auto& [source, message] : failures) {
        install({{"cards/s.dcard.js", source}});
        auto out = dcard::dcard_replacement(*site.engine, "", "s", "yaml", nullptr);
        ASSERT_FALSE(out) << source;
        EXPECT_TRUE(out.error().message().starts_with(message)) << source << ": " << out.error().message();
    }
}

TEST_F(DcardRender, PoolCards) {
    // chart has neither a template nor a script, so it needs the pool, and the engine has none
    // yet.
    EXPECT_EQ(dcard::dcard_replacement(*site.engine, "a: 1\n", "chart", "yaml", nullptr).error().message(),
              "js render not initialize");
    site.engine->set_js_render(std::make_shared<EchoPool>());
    ::vexa::Context base;
    base.insert("__request_id", Value("r1"));
    // The task data holds the request id from the base context beside the body's own values; a
    // pool needs that id to find the page context.
    EXPECT_EQ(*dcard::dcard_replacement(*site.engine, "a: 1\n", "chart", "yaml", &base),
              "<b>dcard:chart {\"__request_id\":\"r1\",\"a\":1}</b>");
}

TEST_F(DcardRender, CardsOnTheRenderPool) {
    RealPool real;
    ASSERT_TRUE(real.pool);
    site.engine->set_js_render(real.pool);
    // Makes a base context that carries the given request id, or none at all for a null pointer.
    const auto with_request = [](const char* id) {
        ::vexa::Context base;
        if (id) base.insert("__request_id", Value(id));
        return base;
    };
    const ::vexa::Context page = with_request("r1");
    // The script receives the bare name "chart", without the "dcard:" prefix of the task, and the
    // title of the page stored under "r1".
    EXPECT_EQ(*dcard::dcard_replacement(*site.engine, "a: 1\n", "chart", "yaml", &page), "<b>chart|1|Home</b>");
    // A missing id and an id with no stored page context are told apart, and in both cases the
    // card fails without any HTML.
    const std::vector<std::pair<const char*, std::string>> failures = {
        {nullptr, "RENDER_ERROR: dcard render missing __request_id"},
        {"expired", "RENDER_ERROR: dcard render missing request context: expired"},
    };
    for (const auto& [id, message] : failures) {
        const ::vexa::Context base = with_request(id);
        auto out = dcard::dcard_replacement(*site.engine, "a: 1\n", "chart", "yaml", &base);
        ASSERT_FALSE(out) << message;
        EXPECT_EQ(out.error().message(), message);
    }

    // Pool cards among template cards, as tasks of the runtime waiting for their replies.
    std::vector<post_dcard::PreparedDcardJob> jobs = {
        {"chart", "a: 1\n", "yaml", 1}, {"weather", "city: Rome\n", "yaml", 2}, {"map", "a: 2\n", "yaml", 3}};
    // Results stand at the index of their job even though weather is rendered from a template and
    // its neighbours wait for the pool.
    auto parallel = post_dcard::render_prepared_jobs_parallel(jobs, site.engine, page, "/p.md");
    ASSERT_TRUE(parallel) << parallel.error().display_chain();
    ASSERT_EQ(parallel->size(), 3u);
    EXPECT_EQ((*parallel)[0].html, "<b>chart|1|Home</b>");
    EXPECT_EQ((*parallel)[1].html, "<div class=\"w\"> Rome today </div><!-- dcard:cards/weather.dcard.yaml -->");
    EXPECT_EQ((*parallel)[2].html, "<b>map|2|Home</b>");
    const ::vexa::Context expired = with_request("expired");
    auto failed = post_dcard::render_prepared_jobs_parallel(jobs, site.engine, expired, "/p.md");
    ASSERT_FALSE(failed);
    // chart and map would both fail here; the reported error is that of the first job in the list,
    // with its card name and the post path added.
    EXPECT_EQ(failed.error().message(),
              "dcard replacement failed: RENDER_ERROR: dcard render missing request context: expired, card: chart, "
              "path: /p.md");
}

TEST_F(DcardRender, PostStepReplacesBlocksInJobOrder) {
    // Jobs: the fenced cards weather and gone (its second, failing), then the inline card both.
    const std::string markdown =
        "```dcard/weather\ncity: Oslo\n```\n\n```dcard/gone\na: 1\n```\n\n`dcard/both`\n\nend\n";
    // One failing card is enough to fail the whole post, even though weather before it renders
    // well.
    auto failed = render(markdown);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "dcard replacement failed: js render not initialize, card: gone, path: /notes/p.md");

    site.set_site([](site::SiteConfig& s) { s.ignore_dcard_errors = true; });
    test_log::Capture log;
    auto html = render(markdown);
    ASSERT_TRUE(html) << html.error().display_chain();
    // Without a card host the asset step keeps the marker.
    EXPECT_EQ(*html,
              "<div class=\"w\"> Oslo today </div><!-- dcard:cards/weather.dcard.yaml -->\n"
              "<pre><code data-meta=\"dcard/gone\">a: 1\n</code></pre>\n<i>template</i>\n<p>end</p>\n");
    std::vector<std::string> skipped;
    for (const auto& e : log.events()) {
        if (e.message == "dcard: render block skipped (ignore_dcard_errors)") skipped.push_back(e.fields);
    }
    // A skipped card leaves one log entry, whose fields name the card and the stage at which it
    // failed.
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_NE(skipped[0].find("card=gone"), std::string::npos) << skipped[0];
    EXPECT_NE(skipped[0].find("stage=replacement"), std::string::npos) << skipped[0];
}

TEST_F(DcardRender, ParallelAndSequentialAgreeWhateverOrderCardsFinish) {
    std::map<std::string, std::string> scripts;
    std::vector<post_dcard::PreparedDcardJob> jobs;
    // The busy waits shrink from 240 ms for slow0 to 60 ms for slow3, so cards started together
    // finish in reverse order. The quoted name at the end of each script is its HTML.
    for (int i = 0; i < 4; ++i) {
        const std::string name = "slow" + std::to_string(i);
        scripts["cards/" + name + ".dcard.js"] =
            "const end = Date.now() + " + std::to_string((4 - i) * 60) + "; while (Date.now() < end) {} '" + name + "'";
        jobs.push_back({name, "", "yaml", static_cast<base::html::NodeId>(10 + i)});
    }
    install(scripts);
    // These are card scripts, which need no render pool and so no request id either.
    const ::vexa::Context base;
    auto parallel = post_dcard::render_prepared_jobs_parallel(jobs, site.engine, base, "/p.md");
    auto sequential = post_dcard::render_prepared_jobs_sequential(jobs, *site.engine, base, "/p.md");
    ASSERT_TRUE(parallel) << parallel.error().display_chain();
    ASSERT_TRUE(sequential);
    ASSERT_EQ(parallel->size(), 4u);
    // Comparing with the job number as well as with the sequential run catches the case where both
    // ways return the same wrong order.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ((*parallel)[i].html, "slow" + std::to_string(i));
        EXPECT_EQ((*parallel)[i].node, (*sequential)[i].node);
        EXPECT_EQ((*parallel)[i].html, (*sequential)[i].html);
    }
}

}  // namespace
}  // namespace vantle_publish_core::render
