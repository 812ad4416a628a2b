/*
 * Covers the steps around a card's render. Card blocks are first collected from the markdown DOM
 * as jobs, then each body is prepared: media references are rewritten and template syntax is
 * resolved against a context built from the page arguments. After the render, the markers left in
 * the HTML are turned into data blocks that list each card's scripts and styles, and the asset
 * folders are synced. In-memory resolver, host and extension classes record what the asset step
 * asks for, so the tests can check calls as well as output.
 */
#include <gtest/gtest.h>

#include "media_support.hpp"
#include "render/dcard_context.hpp"
#include "vantle_markdown/render.hpp"
#include "vantle_publish_core/dcard.hpp"
#include "vantle_publish_core/render/dcard.hpp"
#include "vantle_publish_core/render/media_vexa.hpp"
#include "vantle_publish_core/render/post_dcard.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"
#include "vantle_publish_core/testing/vexa_holder.hpp"

namespace vantle_publish_core::render {
namespace {

using base::json::Value;
using post_dcard::DcardJob;

// Takes the render result without a check, so it suits only markdown that is known to render.
base::html::Dom dom_of(const std::string& markdown) {
    vantle_markdown::MdRenderOptions options;
    return std::move(vantle_markdown::markdown_to_dom_ext(markdown, options)->dom);
}

// Writes each job as "name|format|body|element;" so that a whole list compares as one string. The
// element is the node the card will replace: pre for a fenced block, p for an inline card.
std::string jobs_text(const base::html::Dom& dom, const std::vector<DcardJob>& jobs) {
    std::string out;
    for (const auto& j : jobs)
        out += j.name + "|" + j.format + "|" + j.body + "|" + std::string(dom.name(j.node)) + ";";
    return out;
}

TEST(DcardCollect, FencedBlocks) {
    struct Case {
        std::string markdown;
        std::string jobs;
    };
    // The format is yaml unless the fence names one, and its spelling is kept, so "YAML" passes
    // here and is judged later. An empty body still makes a job when a format is given, but a
    // plain card fence with just a blank line makes none. A doubled "dcard/" prefix is stripped
    // down to the name.
    const std::vector<Case> cases = {
        {"```dcard/weather\n\n```\n", ""},
        {"```dcard/weather\ncity: Paris\n```\n", "weather|yaml|city: Paris\n|pre;"},
        {"```yaml dcard/weather\n```\n", "weather|yaml||pre;"},
        {"```json dcard/weather\n```\n", "weather|json||pre;"},
        {"```YAML dcard/w\na: 1\n```\n", "w|YAML|a: 1\n|pre;"},
        {"```dcard/dcard/x\na: 1\n```\n", "x|yaml|a: 1\n|pre;"},
        {"```yaml other/x\na: 1\n```\n", ""},
        {"```js\nlet a;\n```\n", ""},
    };
    for (const auto& c : cases) {
        const auto dom = dom_of(c.markdown);
        EXPECT_EQ(jobs_text(dom, post_dcard::collect_fenced_dcard_jobs(dom)), c.jobs) << c.markdown;
    }
}

TEST(DcardCollect, InlineCardsStandAloneInTheirParagraph) {
    // An inline card must be the sole content of its paragraph, spaces aside; text beside it or
    // emphasis around it leaves it as code. Names in the accepted cases use letters, digits, "_"
    // and "-"; a dot, a space or an empty name rules the card out.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  `dcard/weather`  \n", "weather|yaml||p;"},
        {"see `dcard/weather`\n", ""},
        {"`dcard/weather` now\n", ""},
        {"`dcard/we.ather`\n", ""},
        {"`dcard/weather x`\n", ""},
        {"`dcard/`\n", ""},
        {"`dcard/a_b-9`\n", "a_b-9|yaml||p;"},
        {"*`dcard/x`*\n", ""},
    };
    for (const auto& [markdown, expected] : cases) {
        const auto dom = dom_of(markdown);
        EXPECT_EQ(jobs_text(dom, post_dcard::collect_inline_dcard_jobs(dom)), expected) << markdown;
    }
    // The parser trims white space by itself, so it can take the raw text of the code element.
    EXPECT_EQ(post_dcard::parse_inline_dcard_name(" dcard/w \n"), "w");
}

TEST(DcardPrepare, MediaReferencesAndPreview) {
    // The quotes are replaced together with the reference, so the body gets the bare result of the
    // media call. An empty reference vanishes with its quotes, and one without a closing quote
    // stays as written.
    EXPECT_EQ(post_dcard::rewrite_media_refs("img: \"$media:pics/a.png\"\nx: \"$media:\"\ny: \"$media:no end"),
              "img: {{media(file=`pics/a.png`)}}\nx: \ny: \"$media:no end");
    EXPECT_EQ(post_dcard::rewrite_media_refs("plain {{ x"), "plain {{ x");
    // Control characters are removed, not turned into spaces: the tab, the line feed and U+0085
    // leave no gap.
    EXPECT_EQ(post_dcard::dcard_body_preview("a\tb\nc\u0085d", 160), "abcd");
    const std::string long_text = std::string(159, 'x') + "\u00e9\u00e9";
    // The text has 161 characters, one over the limit, so 159 are kept and the ellipsis makes the
    // 160th. A text of exactly 160 is left whole.
    EXPECT_EQ(post_dcard::dcard_body_preview(long_text, 160), std::string(159, 'x') + "\u2026");
    EXPECT_EQ(post_dcard::dcard_body_preview(std::string(160, 'y'), 160), std::string(160, 'y'));
}

// A media site whose template engine has the media functions but no templates, which is enough to
// resolve the syntax inside card bodies.
class DcardSite : public ::testing::Test {
protected:
    DcardSite() {
        auto te = std::make_shared<::vexa::Vexa>();
        media_vexa::register_host_media_vexa(site.engine, *te);
        site.engine->set_tpls(test::VexaHolder{te});
    }
    test::MediaSite site;
};

// Arguments whose names start with two underscores are kept, even the bare "__"; "_x" and "plain"
// are dropped. The post path replaces the __origin_path argument, so a request cannot set it.
TEST_F(DcardSite, BaseContextKeepsPageArgumentsAndTheOrigin) {
    ::vexa::Args args;
    for (const auto& [k, v] : std::vector<std::pair<std::string, Value>>{
             {"__page_path", "/p.html"}, {"__", 1}, {"_x", 2}, {"plain", 3}, {"__origin_path", "/other.md"}}) {
        args.set(k, v);
    }
    const auto ctx = dcard_context::build_dcard_tpl_ctx("/notes/p.md", args, *site.engine);
    // into_json consumes its context, hence the copy.
    EXPECT_EQ(std::move(::vexa::Context(ctx)).into_json().dump(),
              R"({"__":1,"__origin_path":"/notes/p.md","__page_path":"/p.html"})");
}

TEST_F(DcardSite, PreparationRewritesAndPreParses) {
    const std::string png = test::png_bytes(4, 4);
    // The post is "/notes/p.md", so "pics/a.png" in a card body has to be found beside it, under
    // content/notes.
    site.dir.write("content/notes/pics/a.png", png);
    ::vexa::Args args;
    const auto ctx = dcard_context::build_dcard_tpl_ctx("/notes/p.md", args, *site.engine);
    std::vector<DcardJob> jobs = {
        {"a", "img: \"$media:pics/a.png\"\n", "yaml", 1},
        {"b", "keep: {{ x\n", "yaml", 2},
        {"c", "path: {{ __origin_path }}\n", "yaml", 3},
    };
    auto prepared = post_dcard::prepare_dcard_jobs(jobs, *site.engine, ctx, "/notes/p.md");
    ASSERT_TRUE(prepared) << prepared.error().display_chain();
    ASSERT_EQ(prepared->size(), 3u);
    // Two steps show here: the reference becomes a media call, then rendering that call gives the
    // published URL.
    EXPECT_EQ((*prepared)[0].body, "img: /assets/media/" + test::MediaSite::published_name(png, ".png") + "\n");
    // An opening "{{" that is never closed does not count as template syntax, so the body passes
    // unchanged.
    EXPECT_EQ((*prepared)[1].body, "keep: {{ x\n");
    EXPECT_EQ((*prepared)[2].body, "path: /notes/p.md\n");
    // The node travels with the job, since it tells the later step which element to replace.
    EXPECT_EQ((*prepared)[2].node, 3u);
}

TEST_F(DcardSite, PreParseFailureSkipsOrFails) {
    ::vexa::Args args;
    const auto ctx = dcard_context::build_dcard_tpl_ctx("/p.md", args, *site.engine);
    // nope is no registered function, so the first body fails when its template syntax is
    // rendered; the second holds plain YAML.
    const std::vector<DcardJob> jobs = {{"bad", "x: {{ nope() }}\n", "yaml", 1}, {"good", "a: 1\n", "yaml", 2}};
    auto failed = post_dcard::prepare_dcard_jobs(jobs, *site.engine, ctx, "/p.md");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message().starts_with("dcard vexa preparse failed: render page failed, context: "))
        << failed.error().message();
    // The card and the path come last, after the names of the context's variables, which is why
    // the test checks both ends of the message.
    EXPECT_TRUE(failed.error().message().ends_with(", card: bad, path: /p.md")) << failed.error().message();

    site.set_site([](site::SiteConfig& s) { s.ignore_dcard_errors = true; });
    test_log::Capture log;
    // With errors ignored, the failing job is left out and the others go on. A caller therefore
    // cannot match prepared jobs to collected ones by index and has to use the node.
    auto skipped = post_dcard::prepare_dcard_jobs(jobs, *site.engine, ctx, "/p.md");
    ASSERT_TRUE(skipped);
    ASSERT_EQ(skipped->size(), 1u);
    EXPECT_EQ((*skipped)[0].name, "good");
    bool warned = false;
    for (const auto& e : log.events()) {
        warned = warned || (e.message == "dcard: render block skipped (ignore_dcard_errors)" &&
                            e.fields.find("stage=vexa_preparse") != std::string::npos);
    }
    EXPECT_TRUE(warned);

    engine::PublishEngine bare(nullptr, nullptr, std::make_shared<const site::SiteConfig>());
    // An engine that was never given templates fails the preparation with its own message, without
    // naming a card.
    EXPECT_EQ(post_dcard::prepare_dcard_jobs(jobs, bare, ctx, "/p.md").error().message(),
              "template engine not initialize");
}

// Knows a few manifests by reference, each for one case: chart has a base folder ending in a slash
// and a mix of local and external scripts, map has styles alone, bare has no lists, and nobase
// lacks its folder.
class CardResolver final : public engine::AssetResolver {
public:
    std::expected<std::optional<std::string>, vantle_markdown::inner_link::InnerLinkResolveError> resolve_inner_link(
        std::string_view, std::string_view) const override {
        return std::nullopt;
    }
    std::optional<vantle_publish_core::dcard::DcardManifest> find_dcard_manifest(
        std::string_view reference) const override {
        // Counts lookups from a const method, which is why the counter is mutable; tests use it to
        // show that a reference was refused before anyone looked it up.
        ++asked;
        if (reference == "cards/chart.dcard.yaml") {
            return vantle_publish_core::dcard::DcardManifest{"/theme/cards/", "chart",
                                                             std::vector<std::string>{"/js/a.js", "https://e.com/b.js"},
                                                             std::vector<std::string>{}};
        }
        if (reference == "cards/map.dcard.yaml") {
            return vantle_publish_core::dcard::DcardManifest{"/theme/cards", "map", std::nullopt,
                                                             std::vector<std::string>{"map.css"}};
        }
        if (reference == "cards/bare.dcard.yaml")
            return vantle_publish_core::dcard::DcardManifest{"/theme", "bare", std::nullopt, std::nullopt};
        if (reference == "cards/nobase.dcard.yaml")
            return vantle_publish_core::dcard::DcardManifest{std::nullopt, "nobase", std::nullopt, std::nullopt};
        return std::nullopt;
    }
    mutable int asked = 0;
};

// Remembers the set of manifests already synced and records each sync as "source -> target".
// Keeping that set between calls is what lets a second run over the same page skip the copying.
class CardHost final : public engine::DcardHost {
public:
    std::shared_ptr<const std::set<std::string>> disted_dcard_manifests() const override { return disted; }
    void update_disted_dcard_manifests(std::shared_ptr<const std::set<std::string>> set) override {
        disted = std::move(set);
    }
    base::Result<void> sync_dcard_assets(std::string_view source, std::string_view target) override {
        synced.push_back(std::string(source) + " -> " + std::string(target));
        return {};
    }
    std::shared_ptr<const std::set<std::string>> disted;
    std::vector<std::string> synced;
};

// Answers just the preview question that the asset step depends on; the other methods report
// nothing found.
class PreviewExtensions final : public engine::RenderExtensions {
public:
    explicit PreviewExtensions(bool preview) : preview_(preview) {}
    ::vexa::Result<std::optional<base::json::Value>> serialize_post_for_vexa(const std::shared_ptr<render::RenderSite>&,
                                                                             const domain::SharedPost&, bool,
                                                                             const ::vexa::Args&) const override {
        return std::nullopt;
    }
    std::optional<std::string> read_extend_page(std::string_view) const override { return std::nullopt; }
    bool env_is_preview() const override { return preview_; }

private:
    bool preview_;
};

// Wires the in-memory classes into an engine outside preview mode. Tests that need preview mode
// swap in another extension object.
class DcardAssets : public ::testing::Test {
protected:
    DcardAssets() {
        engine.set_assets(resolver);
        engine.set_dcard_host(host);
        engine.set_extensions(std::make_shared<PreviewExtensions>(false));
    }
    std::shared_ptr<CardResolver> resolver = std::make_shared<CardResolver>();
    std::shared_ptr<CardHost> host = std::make_shared<CardHost>();
    engine::PublishEngine engine{nullptr, nullptr, std::make_shared<const site::SiteConfig>()};
    // Local asset URLs end in this build stamp as "?t=", so the expected text below is put
    // together with it.
    const std::string stamp = config::build_timestamp();
};

TEST_F(DcardAssets, MarkersBecomeDataBlocks) {
    // A marker with an empty reference is no marker: the text is returned unchanged and the
    // resolver is not asked.
    const std::string plain = "<p>no markers <!-- dcard: --> here</p>\n";
    EXPECT_EQ(dcard::dcard_assets_process(engine, plain), plain);
    EXPECT_EQ(resolver->asked, 0);

    // chart is marked twice but gets one data block. The blocks go to the end in order of first
    // appearance, and bare, with neither scripts nor styles, gets none.
    const std::string html =
        "<div>a</div><!-- dcard:cards/chart.dcard.yaml --><div>b</div><!-- dcard:cards/chart.dcard.yaml -->"
        "<i>c</i><!-- dcard:cards/map.dcard.yaml --><!-- dcard:cards/bare.dcard.yaml -->";
    const std::string out = dcard::dcard_assets_process(engine, html);
    // A local path moves under the card's own asset folder and gets the stamp, whether it starts
    // with a slash or not, while an external address stays as it is. The empty style list of chart
    // is written as null, the same as a list that is not set.
    const std::string chart =
        R"(<script type="application/json" data-dcard="chart">{"js":["/assets/dcard-chart/js/a.js?t=)" + stamp +
        R"(","https://e.com/b.js"],"css":null}</script>)";
    const std::string map =
        R"(<script type="application/json" data-dcard="map">{"js":null,"css":["/assets/dcard-map/map.css?t=)" + stamp +
        R"("]}</script>)";
    EXPECT_EQ(out, "<div>a</div><div>b</div><i>c</i>" + chart + map);
    // Folders are synced in sorted order rather than page order, once per card, and bare is
    // included although it has no data block. A slash at the end of the base folder is not
    // doubled.
    EXPECT_EQ(host->synced,
              (std::vector<std::string>{"/theme/assets -> dcard-bare", "/theme/cards/assets -> dcard-chart",
                                        "/theme/cards/assets -> dcard-map"}));
    // The host now holds these manifests as synced, so a second run copies nothing and the count
    // stays at 3.
    dcard::dcard_assets_process(engine, html);
    EXPECT_EQ(host->synced.size(), 3u);

    engine.set_extensions(std::make_shared<PreviewExtensions>(true));
    dcard::dcard_assets_process(engine, html);
    // In preview mode the remembered set does not hold the sync back, so the three folders are
    // copied again: 3 + 3 = 6.
    EXPECT_EQ(host->synced.size(), 6u);
}

TEST_F(DcardAssets, AnyFailureKeepsEveryMarker) {
    // The first case pairs a good marker with an unknown one, to show that the good one is not
    // replaced either. The others cover a manifest without a base folder, paths leading out of the
    // theme and a reference with a line break.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<b>x</b><!-- dcard:cards/chart.dcard.yaml --><!-- dcard:cards/gone.dcard.yaml -->",
         "not found dcard manifest: cards/gone.dcard.yaml"},
        {"<!-- dcard:cards/nobase.dcard.yaml -->", "dcard manifest_base_dir missing: cards/nobase.dcard.yaml"},
        {"<!-- dcard:../../outside/x.dcard.yaml -->", "not found dcard manifest: ../../outside/x.dcard.yaml"},
        {"<!-- dcard:/etc/x.dcard.yaml -->", "not found dcard manifest: /etc/x.dcard.yaml"},
        {"<!-- dcard:a\nb -->", "not found dcard manifest: a\nb"},
    };
    for (const auto& [html, message] : cases) {
        test_log::Capture log;
        const int asked = resolver->asked;
        // The caller gets its HTML back whole and learns of the failure through the error log
        // alone, as the function has no error result.
        EXPECT_EQ(dcard::dcard_assets_process(engine, html), html);
        ASSERT_FALSE(log.events().empty());
        EXPECT_EQ(log.events().back().level, base::log::Level::Error);
        EXPECT_EQ(log.events().back().message, message);
        // References with ".." or a leading slash must be turned down before the lookup, so the
        // resolver's counter may not move, though the message is the same as for an unknown
        // manifest.
        if (html.find("..") != std::string::npos || html.find(":/etc") != std::string::npos) {
            EXPECT_EQ(resolver->asked, asked);
        }
    }
}

}  // namespace
}  // namespace vantle_publish_core::render
