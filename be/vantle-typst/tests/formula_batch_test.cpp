#include "vantle_typst/formula.hpp"

#include "base/http/test_server.hpp"
#include "base/text/base64.hpp"
#include "fixture_package.hpp"
#include "fonts/fonts.hpp"
#include "formula/formula_text.hpp"
#include "shared_engine.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "log_capture.hpp"

using namespace vantle_typst;
using render::FormulaOutput;
using render::FormulaRequest;
using vantle_typst::testing::shared_engine;
using vantle_typst::testing::write_fixture_package;

namespace {

render::RenderOptions options_in(const test_support::TempDir& cache, FormulaOutput output = FormulaOutput::Svg) {
    render::RenderOptions options;
    options.cache_dir = cache.path();
    options.output = output;
    options.registry.base = "http://127.0.0.1:9";
    return options;
}

}  // namespace

TEST(FormulaBatch, EmptyAndBlankRequestsGiveNothing) {
    SKIP_WITHOUT_TYPST_WORKER();
    test_support::TempDir cache;
    EXPECT_TRUE(formula::render_formulas_batch(shared_engine(), {}, options_in(cache)).empty());
    EXPECT_TRUE(formula::render_formulas_batch(shared_engine(), {{" \n\t", 1, true}, {"", 2, false}}, options_in(cache))
                    .empty());
}

TEST(FormulaBatch, BadFormulasCostOnlyThemselves) {
    SKIP_WITHOUT_TYPST_WORKER();
    test_support::TempDir cache;
    write_fixture_package(cache);
    const std::vector<FormulaRequest> requests{{"x^2", 1, true},
                                               {"\\frac{a}{b}", 2, false},
                                               {"\\unknowncmd", 3, true},
                                               {"\\sqrt", 4, true},
                                               {"\\alpha", 1, true}};
    const auto out = formula::render_formulas_batch(shared_engine(), requests, options_in(cache));
    ASSERT_EQ(out.size(), 2u);
    ASSERT_TRUE(out.contains(1) && out.contains(2));
    const auto alone = formula::render_formulas_batch(shared_engine(), {{"\\alpha", 9, true}}, options_in(cache));
    ASSERT_TRUE(alone.contains(9));
    EXPECT_EQ(out.at(1), alone.at(9));  // the later request of a key wins
    for (const auto& [key, svg] : out) {
        EXPECT_EQ(svg.rfind("<svg ", 0), 0u) << key;
        EXPECT_EQ(svg.find("class=\""), std::string::npos) << key;
        EXPECT_EQ(svg.find("fill=\"#000000\""), std::string::npos) << key;
        EXPECT_NE(svg.find("currentColor"), std::string::npos) << key;
    }
}

TEST(FormulaBatch, PagesAreThoseOfPageSetRulesBetweenPageBreaks) {
    SKIP_WITHOUT_TYPST_WORKER();
    test_support::TempDir cache;
    write_fixture_package(cache);
    const std::vector<FormulaRequest> requests{{"x^2", 1, true},
                                               {"\\frac{a}{b} + c", 2, false},
                                               {"\\sum_{i=1}^n i^2", 3, true},
                                               {"\\alpha + \\beta = \\gamma", 4, false},
                                               {"\\int_0^1 x dx", 5, false},
                                               {"e^{i \\pi}", 6, true}};
    auto options = options_in(cache);
    options.font_size = 14;
    const auto batch = formula::render_formulas_batch(shared_engine(), requests, options);
    ASSERT_EQ(batch.size(), requests.size());

    // The same formulas, each page made by a page set rule, the pages parted by page breaks.
    std::string rules =
        "#import \"@preview/mitex:0.2.7\": mitex-scope\n" + fonts::text_font_set_rule(options.font_size) + "\n";
    for (const auto& r : requests) {
        const auto math = shared_engine().convert({r.latex});
        ASSERT_TRUE(math && (*math)[0]) << r.latex;
        if (r.key != requests.front().key) rules += "#pagebreak()\n";
        rules += r.inline_ ? "#set page(width: auto, height: auto, margin: (x: 2pt, y: 4pt), fill: none)\n"
                           : "#set page(width: auto, height: auto, margin: (x: 4pt, y: 12pt), fill: none)\n";
        rules += formula::build_mitex_scope_math_stmt(*(*math)[0], r.inline_, false) + "\n";
    }
    const auto compiled = render::compile_typst_source(shared_engine(), rules, options);
    ASSERT_TRUE(compiled && compiled->pages.size() == requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(batch.at(requests[i].key), formula::post_process_svg(compiled->pages[i], requests[i].latex, false))
            << requests[i].latex;
}

TEST(FormulaBatch, OutputForms) {
    SKIP_WITHOUT_TYPST_WORKER();
    test_support::TempDir cache;
    write_fixture_package(cache);
    const std::vector<FormulaRequest> requests{{"a < \"b\"", 1, true}, {"\\sum_{i=1}^n i", 2, false}};

    auto embedded = options_in(cache);
    embedded.embed_latex = true;
    const auto svg = formula::render_formulas_batch(shared_engine(), requests, embedded);
    ASSERT_EQ(svg.size(), 2u);
    EXPECT_EQ(svg.at(1).rfind("<svg data-math=\"a &lt; &quot;b&quot;\"", 0), 0u) << svg.at(1).substr(0, 80);

    const auto uri =
        formula::render_formulas_batch(shared_engine(), requests, options_in(cache, FormulaOutput::SvgDataUri));
    ASSERT_EQ(uri.size(), 2u);
    const std::string svg_prefix = "data:image/svg+xml;base64,";
    ASSERT_EQ(uri.at(2).rfind(svg_prefix, 0), 0u);
    EXPECT_EQ(base::text::base64_decode(uri.at(2).substr(svg_prefix.size())).value_or("").rfind("<svg ", 0), 0u);

    const auto png =
        formula::render_formulas_batch(shared_engine(), requests, options_in(cache, FormulaOutput::PngDataUri));
    ASSERT_EQ(png.size(), 2u);
    const std::string png_prefix = "data:image/png;base64,";
    ASSERT_EQ(png.at(1).rfind(png_prefix, 0), 0u);
    EXPECT_EQ(base::text::base64_decode(png.at(1).substr(png_prefix.size())).value_or("").substr(1, 3), "PNG");
}

TEST(FormulaBatch, WithoutThePackageEveryFormulaIsMissing) {
    SKIP_WITHOUT_TYPST_WORKER();
    auto registry =
        base::http::TestServer::start([](const base::http::Request&) { return base::http::TestReply{404}; });
    ASSERT_TRUE(registry.has_value());
    test_support::TempDir cache;
    auto options = options_in(cache);
    options.registry.base = (*registry)->url("");
    {
        vantle_typst::testing::LogCapture logs;
        EXPECT_TRUE(
            formula::render_formulas_batch(shared_engine(), {{"x", 1, true}, {"y", 2, false}, {"z", 3, true}}, options)
                .empty());
        // One warning for the batch, none per formula.
        EXPECT_EQ(
            std::count_if(logs.lines().begin(), logs.lines().end(),
                          [](const std::string& line) { return line.find("formula skipped") != std::string::npos; }),
            0);
        EXPECT_TRUE(logs.has("math package missing")) << ::testing::PrintToString(logs.lines());
    }
    auto direct = render::compile_typst_source(shared_engine(), "x", options);
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(direct.error().message().rfind("mitex package: failed to download typst package from ", 0), 0u);
}
