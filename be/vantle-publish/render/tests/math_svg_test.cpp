// Server-side math on rendered posts: placeholders in, SVG out, with a recording renderer.

#include <gtest/gtest.h>

#include "base/hash/siphash.hpp"
#include "base/html/parse.hpp"
#include "base/html/serialize.hpp"
#include "base/json/reader.hpp"
#include "render/math_svg.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"

namespace {

using namespace vantle_publish_core::render::math_svg;

// Answers `<svg>LATEX</svg>` for every request except the LaTeX it is told to reject; keeps the
// calls it got.
struct Recorder {
    // One entry per call of the renderer, so the size tells how many batches were asked for.
    std::vector<std::vector<FormulaRequest>> calls;
    std::vector<RenderOptions> options;
    std::string reject = "\\bad";

    FormulaRenderer renderer() {
        // The returned function holds a pointer to this Recorder, which must outlive the engine
        // using it; the tests declare it before the engine.
        return [this](const std::vector<FormulaRequest>& requests, const RenderOptions& o) {
            calls.push_back(requests);
            options.push_back(o);
            std::unordered_map<std::uint64_t, std::string> out;
            for (const auto& r : requests)
                if (r.latex != reject) out[r.key] = "<svg>" + r.latex + "</svg>";
            return out;
        };
    }
};

// A parsed fragment that can be written back as HTML. The content sits in a wrapper element below
// the document root, so html() serialises the children of that wrapper.
struct Post {
    base::html::Dom dom;
    explicit Post(std::string_view html) : dom(base::html::parse_fragment(html)) {}
    std::string html() const { return base::html::inner_html(dom, dom.first_child(dom.root())); }
};

TEST(MathSvg, PlaceholdersBecomeSvgAndFailuresStay) {
    Recorder rec;
    MathSvgEngine engine("/w", rec.renderer());
    Post post(R"(<p>a <span class="math math-inline" data-sourcepos="1">x^2</span> b</p>)"
              R"(<span class="math math-display">\bad</span>)"
              R"(<div class="math math-display"> y </div>)");
    test_log::Capture log;
    engine.process_doc_math_with(post.dom, std::nullopt, FormulaOutput::Svg);
    // A success swaps the class math for math-svg, gains data-latex and keeps its other
    // attributes; " y " is trimmed. The rejected formula stays exactly as it was.
    EXPECT_EQ(
        post.html(),
        R"(<p>a <span class="math-svg math-inline" data-latex="x^2" data-sourcepos="1"><svg>x^2</svg></span> b</p>)"
        R"(<span class="math math-display">\bad</span>)"
        R"(<div class="math-svg math-display" data-latex="y"><svg>y</svg></div>)");
    // All three formulas of the document travel in a single call.
    ASSERT_EQ(rec.calls.size(), 1u);
    ASSERT_EQ(rec.calls[0].size(), 3u);
    EXPECT_EQ(rec.calls[0][1].latex, "\\bad");
    // The key is the formula's position in the batch, so the second one has key 1.
    EXPECT_EQ(rec.calls[0][1].key, 1u);
    EXPECT_FALSE(rec.calls[0][1].inline_);
    EXPECT_TRUE(rec.calls[0][0].inline_);
    EXPECT_EQ(rec.options[0].cache_dir, "/w/__vantle/cache");
    std::size_t warnings = 0;
    for (const auto& e : log.events())
        if (e.message == "math render failed, keeping KaTeX placeholder") {
            ++warnings;
            EXPECT_EQ(e.target, "vantle_publish_core::math_svg");
            EXPECT_EQ(e.fields, "latex=\\bad is_display=true formula_output=Svg");
        }
    EXPECT_EQ(warnings, 1u);

    // Again: the two successes come from the cache, only the failure is asked for.
    Post again(R"(<span class="math math-inline">x^2</span><div class="math math-display">y</div>)");
    engine.process_doc_math_with(again.dom, std::nullopt, FormulaOutput::Svg);
    EXPECT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(again.html(), R"(<span class="math-svg math-inline" data-latex="x^2"><svg>x^2</svg></span>)"
                            R"(<div class="math-svg math-display" data-latex="y"><svg>y</svg></div>)");
}

TEST(MathSvg, BatchesAndKeys) {
    Recorder rec;
    MathSvgEngine engine("/w", rec.renderer());
    // One formula inline and displayed, one written twice, one of blanks only, one over lines.
    Post post(R"(<span class="math math-inline">z</span><span class="math math-display">z</span>)"
              R"(<span class="math math-inline">w</span><span class="math math-inline">w</span>)"
              R"(<span class="math math-inline">   </span>)"
              "<span class=\"math math-display\">a \\\\\n\n  b</span>");
    engine.process_doc_math_with(post.dom, 14, FormulaOutput::Svg);
    ASSERT_EQ(rec.calls.size(), 1u);
    std::vector<std::string> sent;
    for (const auto& r : rec.calls[0]) sent.push_back(r.latex);
    // Repeats within one batch are not merged, and the formula of blanks is never sent. Line
    // breaks inside a formula reach the renderer unchanged; only the data-latex attribute below
    // has them folded into single spaces.
    EXPECT_EQ(sent, (std::vector<std::string>{"z", "z", "w", "w", "a \\\\\n\n  b"}));
    EXPECT_EQ(rec.options[0].font_size, std::optional<std::uint64_t>(14));
    auto html = post.html();
    EXPECT_NE(html.find(R"(<span class="math math-inline">   </span>)"), std::string::npos) << html;
    EXPECT_NE(html.find(R"(data-latex="a \\ b")"), std::string::npos) << html;
    // The trailing space in the pattern keeps it from matching "math-svg". The first placeholder
    // class left must be that of the blank formula, 6 characters into its tag, after "<span ".
    EXPECT_EQ(html.find("class=\"math "), html.find(R"(<span class="math math-inline">   </span>)") + 6) << html;

    // A post without formulas asks nothing.
    Post plain("<p>none</p>");
    engine.process_doc_math_with(plain.dom, 14, FormulaOutput::Svg);
    EXPECT_EQ(rec.calls.size(), 1u);
}

TEST(MathSvg, FormulaKeyInputs) {
    auto k = [](std::string_view latex, bool display, std::optional<std::uint64_t> size) {
        return formula_key(latex, display, size, FormulaOutput::Svg, 2.0f);
    };
    EXPECT_NE(k("x", false, {}), k("x", true, {}));
    // A size of 0 must differ from no size at all, which is why the key also includes whether a
    // size is present.
    EXPECT_NE(k("x", false, {}), k("x", false, 0));
    EXPECT_NE(k("x", false, 12), k("x", false, 14));
    EXPECT_NE(k("x", false, {}), formula_key("x", false, {}, FormulaOutput::Svg, 1.0f));
    EXPECT_NE(k("x", false, {}), formula_key("x", false, {}, FormulaOutput::PngDataUri, 2.0f));
    EXPECT_EQ(k("x", false, {}), k("x", false, {}));
    // The byte layout: LaTeX, 0xFF, flag, presence, ordinal, scale bits.
    base::hash::SipHasher13 h(0, 0);
    h.write("ab");
    // UTF-8 text never contains the byte 0xFF, so it marks the end of the LaTeX without a length
    // in front.
    h.write_u8(0xFF);
    h.write_u8(1);
    // Presence comes first as 1, then the size 9 itself. The 0 after them is the ordinal of Svg.
    h.write_u64(1);
    h.write_u64(9);
    h.write_u64(0);
    // These are the bits of the scale 2.0f: exponent field 128, all else zero. Changing the order
    // or width of any field changes every key.
    h.write_u32(0x40000000u);
    EXPECT_EQ(k("ab", true, 9), h.finish());
}

TEST(MathSvg, SettingsAndHelpers) {
    // Only the boolean true switches rendering on; the string "true" does not. The size must be
    // written as a non-negative integer, so even 16.0 is ignored, and an ignored size leaves
    // rendering on.
    struct Case {
        const char* config;
        bool on;
        std::optional<std::uint64_t> size;
    } cases[] = {
        {R"({"math_render":{"server":true}})", true, std::nullopt},
        {R"({"math_render":{"server":true,"font_size":14}})", true, 14},
        {R"({"math_render":{"server":true,"font_size":14.5}})", true, std::nullopt},
        {R"({"math_render":{"server":true,"font_size":-1}})", true, std::nullopt},
        {R"({"math_render":{"server":true,"font_size":16.0}})", true, std::nullopt},
        {R"({"math_render":{"server":"true"}})", false, std::nullopt},
        {R"({"math_render":"server"})", false, std::nullopt},
        {R"({})", false, std::nullopt},
    };
    for (const auto& c : cases) {
        auto config = base::json::parse(c.config);
        ASSERT_TRUE(config.has_value()) << c.config;
        EXPECT_EQ(is_server_math_render_enabled(config->as_object()), c.on) << c.config;
        EXPECT_EQ(configured_font_size(config->as_object()), c.size) << c.config;
    }
    // Each run of blanks and line breaks, "\r\n" included, becomes one space, and the ends are
    // trimmed.
    EXPECT_EQ(latex_attr_value("  a\r\n\n   b  \n c "), "a b c");
    EXPECT_EQ(latex_attr_value(" \n "), "");
    // The class list is also split at U+2003, a space that HTML itself does not treat as a
    // separator. The name must match as a whole, so "math-displayed" does not count.
    Post post(R"(<span class="x&#x2003;math-display">q</span><span class="math-displayed">q</span><span>q</span>)");
    auto root = post.dom.first_child(post.dom.root());
    auto first = post.dom.first_child(root);
    EXPECT_TRUE(is_display_math(post.dom, first));
    EXPECT_FALSE(is_display_math(post.dom, post.dom.next_sibling(first)));
    EXPECT_FALSE(is_display_math(post.dom, post.dom.last_child(root)));
}

TEST(MathSvg, WithoutRendererEveryPlaceholderStays) {
    MathSvgEngine engine("/w", nullptr);
    Post post(R"(<span class="math math-inline">x</span>)");
    test_log::Capture log;
    engine.process_doc_math_with(post.dom, std::nullopt, FormulaOutput::Svg);
    EXPECT_EQ(post.html(), R"(<span class="math math-inline">x</span>)");
    // The one placeholder leaves one log event, so a missing renderer does not pass silently.
    EXPECT_EQ(log.events().size(), 1u);
}

}  // namespace
