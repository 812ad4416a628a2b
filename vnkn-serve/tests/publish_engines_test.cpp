/*
 * Renders small notes through a publish engine and checks how their formulas come out: as inline
 * SVG when the engine has a working formula renderer, as spans of plain TeX when it has none or a
 * formula cannot be typeset. A test builds a site whose engine asks for server math, puts a Typst
 * engine into an application state, hands the site's engine a renderer made from that state, and
 * searches the HTML it gets back. The renderer has to be set before the render that is checked.
 * Tests that need real typesetting skip themselves when the environment's settings give a reason
 * why Typst is unavailable.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/test_server.hpp"
#include "publish/engines.hpp"
#include "support/mitex_package.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/render/post_content.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"
#include "vantle_typst/engine.hpp"
#include "vantle_typst/packages.hpp"

namespace vnkn_serve::publish {
namespace {

using base::json::Object;
using base::json::Value;
using vantle_publish_core::engine::PublishEngine;

// A site whose configuration asks for server-side math, its work folder holding a stand-in for
// the LaTeX package so nothing is fetched.
struct MathSite {
    // Members are destroyed in reverse order, so the folder outlives the site's own reference to
    // the engine configured with it.
    test_support::TempDir dir;
    std::shared_ptr<PublishEngine> engine;

    explicit MathSite(bool with_package = true) {
        if (with_package) test_support::write_mitex_package(dir, "__vantle/cache");
        vantle_publish_core::site::SiteConfig site;
        site.work_dir = dir.path().string();
        site.content_root = (dir / "content").string();
        engine = std::make_shared<PublishEngine>(nullptr, nullptr,
                                                 std::make_shared<const vantle_publish_core::site::SiteConfig>(site));
        vantle_publish_core::config::ThemeConfig theme;
        theme.config = Object{{"math_render", Value(Object{{"server", Value(true)}})}};
        engine->set_theme_config(std::move(theme));
    }

    std::string render(std::string_view markdown, std::string_view post = "/p.md") {
        vantle_markdown::MdRenderOptions options;
        auto html = vantle_publish_core::render::post_content::render_post_content_html(
            engine, post, markdown, ::vexa::Args(), options, nullptr, std::nullopt, 0);
        // A function that returns a value cannot use a fatal assertion, so a failed render is
        // reported here and comes back as an empty string, in which the callers' searches find
        // nothing.
        EXPECT_TRUE(html) << html.error().display_chain();
        return html ? *html : "";
    }
};

TEST(PublishEngines, FormulasAreTypesetByTheServicesWorker) {
    const auto settings = vantle_typst::engine::Settings::from_env();
    if (auto reason = vantle_typst::engine::unavailable_reason(settings)) GTEST_SKIP() << *reason;
    MathSite site;
    httpd::AppState state;
    state.typst_engine = std::make_shared<vantle_typst::engine::Engine>(settings);
    // The service's own renderer with the package registry on a closed loopback port.
    vantle_typst::packages::RegistrySettings registry;
    registry.base = "http://127.0.0.1:9";
    site.engine->set_formula_renderer(typst_formula_renderer(state.typst_engine, registry));

    // The unknown command stands between two good formulas: its failure must fall back to a TeX
    // span for itself alone and leave its neighbours typeset.
    const std::string html = site.render("a $x^2$ b $\\unknowncmd$\n\n$$\\frac{a}{b}$$\n");
    EXPECT_NE(html.find("<span class=\"math-svg math-inline\" data-latex=\"x^2\"><svg "), std::string::npos) << html;
    EXPECT_NE(html.find("<div class=\"math-svg math-display\" data-latex=\"\\frac{a}{b}\"><svg "), std::string::npos)
        << html;
    EXPECT_NE(html.find("<span class=\"math math-inline\">\\unknowncmd</span>"), std::string::npos) << html;
}

// The warnings of this thread holding `text`, each as "message" and then its fields.
std::vector<std::string> warnings_with(const test_log::Capture& log, std::string_view text) {
    std::vector<std::string> out;
    for (const auto& e : log.events()) {
        std::string line = e.message + " " + e.fields;
        // The text is looked for in the message and the fields joined, so a match in either
        // counts.
        if (e.level == base::log::Level::Warn && line.find(text) != std::string::npos) out.push_back(std::move(line));
    }
    return out;
}

// Offline (an empty package cache, the registry on a loopback port that answers 404): the
// formulas stay TeX, and the missing package is said once for all the notes rendered until the
// service's record is cleared (as each export does), naming the first note met.
TEST(PublishEngines, AMissingMathPackageIsSaidOnceNamingTheNote) {
    const auto settings = vantle_typst::engine::Settings::from_env();
    if (auto reason = vantle_typst::engine::unavailable_reason(settings)) GTEST_SKIP() << *reason;
    auto registry_site = base::http::TestServer::start(
        [](const base::http::Request&) { return base::http::TestReply{.status = 404, .body = "not found"}; });
    ASSERT_TRUE(registry_site);
    MathSite site(false);
    httpd::AppState state;
    state.typst_engine = std::make_shared<vantle_typst::engine::Engine>(settings);
    vantle_typst::packages::RegistrySettings registry;
    registry.base = (*registry_site)->url("");
    // The renderer shares this record with the state, which is why clearing it through the state
    // further down lets the warning be given again.
    site.engine->set_formula_renderer(typst_formula_renderer(state.typst_engine, registry, state.math_package_told));

    // Has to be in place before the first render: a warning given earlier would be missed and not
    // repeated until the record is cleared.
    test_log::Capture log;
    const std::string first = site.render("a $x^2$ and $y$\n\n$$\\frac{a}{b}$$\n", "/notes/first.md");
    EXPECT_NE(first.find("<span class=\"math math-inline\">x^2</span>"), std::string::npos) << first;
    // Another formula than those of the first note, so the silence cannot be put down to a
    // repeated formula.
    site.render("b $z^3$\n", "/notes/second.md");
    auto said = warnings_with(log, "math package missing");
    // Four formulas in two notes have failed by now, yet one warning stands.
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
    EXPECT_NE(said[0].find("note=/notes/first.md"), std::string::npos) << said[0];

    state.math_package_told->clear();  // a new export
    site.render("c $w_1$\n", "/notes/third.md");
    said = warnings_with(log, "math package missing");
    // The capture still holds the first warning, so the new one is the second entry.
    ASSERT_EQ(said.size(), 2u) << ::testing::PrintToString(said);
    EXPECT_NE(said[1].find("note=/notes/third.md"), std::string::npos) << said[1];
}

TEST(PublishEngines, AnEngineGetsTheWorkersRendererOnlyWhenThereIsOne) {
    MathSite site;
    httpd::AppState state;
    equip_publish_engine(state, *site.engine);
    EXPECT_EQ(site.engine->formula_renderer(), nullptr);
    EXPECT_NE(site.render("a $x^2$\n").find("<span class=\"math math-inline\">x^2</span>"), std::string::npos);

    // Nothing is rendered after this, so the test needs no usable Typst and has no skip.
    state.typst_engine = std::make_shared<vantle_typst::engine::Engine>(vantle_typst::engine::Settings::from_env());
    equip_publish_engine(state, *site.engine);
    ASSERT_NE(site.engine->formula_renderer(), nullptr);
    EXPECT_TRUE(*site.engine->formula_renderer());
}

}  // namespace
}  // namespace vnkn_serve::publish
