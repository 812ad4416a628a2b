#include <gtest/gtest.h>

#include "publish/engines.hpp"
#include "support/mitex_package.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/render/post_content.hpp"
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
    test_support::TempDir dir;
    std::shared_ptr<PublishEngine> engine;

    MathSite() {
        test_support::write_mitex_package(dir, "__vantle/cache");
        vantle_publish_core::site::SiteConfig site;
        site.work_dir = dir.path().string();
        site.content_root = (dir / "content").string();
        engine = std::make_shared<PublishEngine>(nullptr, nullptr,
                                                 std::make_shared<const vantle_publish_core::site::SiteConfig>(site));
        vantle_publish_core::config::ThemeConfig theme;
        theme.config = Object{{"math_render", Value(Object{{"server", Value(true)}})}};
        engine->set_theme_config(std::move(theme));
    }

    std::string render(std::string_view markdown) {
        vantle_markdown::MdRenderOptions options;
        auto html = vantle_publish_core::render::post_content::render_post_content_html(
            engine, "/p.md", markdown, ::vexa::Args(), options, nullptr, std::nullopt, 0);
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

    const std::string html = site.render("a $x^2$ b $\\unknowncmd$\n\n$$\\frac{a}{b}$$\n");
    EXPECT_NE(html.find("<span class=\"math-svg math-inline\" data-latex=\"x^2\"><svg "), std::string::npos) << html;
    EXPECT_NE(html.find("<div class=\"math-svg math-display\" data-latex=\"\\frac{a}{b}\"><svg "), std::string::npos)
        << html;
    EXPECT_NE(html.find("<span class=\"math math-inline\">\\unknowncmd</span>"), std::string::npos) << html;
}

TEST(PublishEngines, AnEngineGetsTheWorkersRendererOnlyWhenThereIsOne) {
    MathSite site;
    httpd::AppState state;
    equip_publish_engine(state, *site.engine);
    EXPECT_EQ(site.engine->formula_renderer(), nullptr);
    EXPECT_NE(site.render("a $x^2$\n").find("<span class=\"math math-inline\">x^2</span>"), std::string::npos);

    state.typst_engine = std::make_shared<vantle_typst::engine::Engine>(vantle_typst::engine::Settings::from_env());
    equip_publish_engine(state, *site.engine);
    ASSERT_NE(site.engine->formula_renderer(), nullptr);
    EXPECT_TRUE(*site.engine->formula_renderer());
}

}  // namespace
}  // namespace vnkn_serve::publish
