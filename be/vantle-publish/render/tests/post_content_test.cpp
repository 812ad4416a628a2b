/*
 * Checks how a note's Markdown becomes page HTML: reading the fetch arguments, resolving inner
 * links, server-side highlighting and math, image rewriting and card markers. Each test builds a
 * MediaSite, adjusts its site or theme settings, then calls render_post_content_html and inspects
 * the returned string or error. Settings live in the engine, so they have to be in place before
 * the call that should see them. The render options are also an output: the call writes the tags
 * it parsed into them. Content options come from build_fs_dom_opts, and passing null instead
 * leaves images as written.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "media_support.hpp"
#include "render/math_svg.hpp"
#include "support/env_var.hpp"
#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/render/post_content.hpp"

namespace vantle_publish_core::render::post_content {
namespace {

using base::json::Object;
using base::json::Value;
using test::MediaSite;

::vexa::Args args(std::initializer_list<std::pair<std::string, Value>> items) {
    ::vexa::Args a;
    for (const auto& [k, v] : items) a.set(k, v);
    return a;
}

using Tags = std::optional<std::vector<std::string>>;

// The argument is split at spaces only and empty pieces are dropped, so a comma or a tab stays
// inside a tag. Unless VANTLE_PRIVATE is "1", the tag "private" is added, but not a second time:
// "a  private " gives a and private.
TEST(PostContentArgs, ExcludeTags) {
    struct Case {
        ::vexa::Args args;
        bool reveal_private;
        // No value means that nothing is excluded, which is what a blank argument gives when
        // private notes are revealed.
        Tags tags;
    };
    const std::vector<Case> cases = {
        {args({}), false, Tags{{"private"}}},
        {args({{"exclude_tags", Value(Value())}}), false, Tags{{"private"}}},
        {args({{"exclude_tags", Value("a  private ")}}), false, Tags{{"a", "private"}}},
        {args({{"exclude_tags", Value("a,b")}}), false, Tags{{"a,b", "private"}}},
        {args({{"exclude_tags", Value("a\tb")}}), true, Tags{{"a\tb"}}},
        {args({{"exclude_tags", Value("   ")}}), true, std::nullopt},
        {args({}), true, std::nullopt},
    };
    for (const auto& c : cases) {
        // A new site and new options for each case, so tags written by one render cannot satisfy
        // the next.
        MediaSite site;
        // Has to exist before the render below, since the expected tags depend on this variable.
        test_support::EnvVar env("VANTLE_PRIVATE", c.reveal_private ? "1" : "0");
        vantle_markdown::MdRenderOptions options;
        auto html = render_post_content_html(site.engine, "/p.md", "text\n", c.args, options, nullptr, std::nullopt, 0);
        ASSERT_TRUE(html) << html.error().display_chain();
        // The result is read from the options passed in, not from the HTML.
        EXPECT_EQ(options.exclude_tags, c.tags);
    }
    MediaSite site;
    vantle_markdown::MdRenderOptions options;
    // A number is refused, not turned into text. The outer message names the step that failed, and
    // the cause, "expected a string", is found only in the whole chain.
    auto bad = render_post_content_html(site.engine, "/p.md", "x\n", args({{"exclude_tags", Value(3)}}), options,
                                        nullptr, std::nullopt, 0);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "parse post fetch arguments failed");
    EXPECT_NE(bad.error().display_chain().find("expected a string"), std::string::npos) << bad.error().display_chain();
    // The string "yes" is not accepted as a boolean, and the error carries the same outer message
    // as for the tags.
    EXPECT_EQ(build_fs_dom_opts(*site.engine, args({{"lazy_img", Value("yes")}})).error().message(),
              "parse post fetch arguments failed");
}

// The argument wins over the site setting in both directions: an explicit false still turns lazy
// images off when the site has them on. The site value counts only when the argument is absent.
TEST(PostContentArgs, LazyImageChoice) {
    MediaSite site;
    // The star unwraps the result and the arrow then follows the shared options it holds.
    EXPECT_FALSE((*build_fs_dom_opts(*site.engine, args({})))->lazy_img);
    EXPECT_TRUE((*build_fs_dom_opts(*site.engine, args({{"lazy_img", Value(true)}})))->lazy_img);
    site.set_site([](site::SiteConfig& s) { s.lazy_img = true; });
    EXPECT_TRUE((*build_fs_dom_opts(*site.engine, args({})))->lazy_img);
    EXPECT_FALSE((*build_fs_dom_opts(*site.engine, args({{"lazy_img", Value(false)}})))->lazy_img);
    // The callback gets the options while they can still be changed, and what it sets is present
    // in the shared options returned.
    auto customised = build_fs_dom_opts(*site.engine, args({}), [](util::ContentOptions& o) {
        o.macro_host_config = util::MacroHostConfig{"/w/content", util::MacroProfile::Filesystem};
    });
    EXPECT_EQ((*customised)->macro_host_config->fs_ref_dir, "/w/content");
}

TEST(PostContentLinks, WithoutAResolverLinksBreakOrFailByTheSiteFlags) {
    MediaSite site;
    // The closure holds the site by reference, so each call renders the same note under the flags
    // set last.
    const auto render = [&] {
        vantle_markdown::MdRenderOptions options;
        return render_post_content_html(site.engine, "/notes/p.md", "See [[Other]].\n", args({}), options, nullptr,
                                        std::nullopt, 0);
    };
    auto soft = render();
    ASSERT_TRUE(soft) << soft.error().display_chain();
    // With the settings the site starts with, an inner link that cannot be resolved is marked with
    // a CSS class and the render still succeeds.
    EXPECT_NE(soft->find("vnk-inner-link-broken"), std::string::npos) << *soft;

    site.set_site([](site::SiteConfig& s) { s.allow_private_env = false; });
    auto hard = render();
    ASSERT_FALSE(hard);
    // The same link now fails the whole render, and the chain has to name the resolver as the
    // cause.
    EXPECT_NE(hard.error().display_chain().find("asset resolver: AssetResolver not configured"), std::string::npos)
        << hard.error().display_chain();

    site.set_site([](site::SiteConfig& s) { s.soft_fail = true; });
    EXPECT_TRUE(render());
}

TEST(PostContentSteps, ServerHighlightOnlyForTheBooleanTrue) {
    MediaSite site;
    // Installs a whole new theme configuration on each call, so the two values tried below do not
    // mix.
    const auto render_with = [&](Value server) {
        config::ThemeConfig theme;
        theme.config = Object{{"code_highlight", Value::object({{"server", std::move(server)}})}};
        site.engine->set_theme_config(std::move(theme));
        vantle_markdown::MdRenderOptions options;
        return *render_post_content_html(site.engine, "/p.md", "```js\nlet a = 1;\n```\n", args({}), options, nullptr,
                                         std::nullopt, 0);
    };
    // The text "true" does not switch highlighting on. The "syn-" class prefix serves as the sign
    // that the code block was highlighted.
    EXPECT_EQ(render_with(Value("true")).find("syn-"), std::string::npos);
    EXPECT_NE(render_with(Value(true)).find("syn-"), std::string::npos);
}

TEST(PostContentSteps, ServerMathThroughTheEnginesRenderer) {
    MediaSite site;
    // One entry for each call of the renderer: how many formulas it was given and which font size.
    // This shows both that formulas are batched and that a disabled setting makes no call.
    std::vector<std::size_t> batches;
    std::vector<std::optional<std::uint64_t>> sizes;
    const auto render_with = [&](Value math) {
        config::ThemeConfig theme;
        theme.config = Object{{"math_render", std::move(math)}};
        site.engine->set_theme_config(std::move(theme));
        vantle_markdown::MdRenderOptions options;
        return *render_post_content_html(site.engine, "/p.md", "a $x^2$ b\n\n$$y$$\n", args({}), options, nullptr,
                                         std::nullopt, 0);
    };
    // Without a renderer every placeholder stays.
    auto before = render_with(Value::object({{"server", true}}));
    // Enabling server math without a renderer is not an error; the placeholder is left in the
    // page.
    EXPECT_NE(before.find("math math-inline"), std::string::npos) << before;
    site.engine->set_formula_renderer(
        [&](const std::vector<math_svg::FormulaRequest>& requests, const math_svg::RenderOptions& options) {
            batches.push_back(requests.size());
            sizes.push_back(options.font_size);
            std::unordered_map<std::uint64_t, std::string> out;
            // Answers are matched to formulas by key, so the map needs no particular order.
            // Wrapping the source text in the svg makes the output recognisable.
            for (const auto& r : requests) out[r.key] = "<svg>" + r.latex + "</svg>";
            return out;
        });
    // As with highlighting, the text "true" does not count as enabled, so this render must not
    // reach the renderer.
    EXPECT_EQ(render_with(Value::object({{"server", "true"}})).find("<svg>"), std::string::npos);
    auto html = render_with(Value::object({{"server", true}, {"font_size", 14}}));
    EXPECT_NE(html.find(R"(class="math-svg math-inline" data-latex="x^2")"), std::string::npos) << html;
    EXPECT_NE(html.find(R"(<div class="math-svg math-display" data-latex="y")"), std::string::npos) << html;
    // A single entry of 2: x^2 and y went out together in one call, and the two earlier renders
    // added nothing.
    EXPECT_EQ(batches, (std::vector<std::size_t>{2}));
    EXPECT_EQ(sizes, (std::vector<std::optional<std::uint64_t>>{14}));
}

TEST(PostContentSteps, ImagesAreRewrittenOnlyWithContentOptions) {
    MediaSite site;
    const std::string png = test::png_bytes(10, 10);
    // Stored under content/notes, beside the post /notes/p.md, so that the relative name a.png can
    // be found.
    site.dir.write("content/notes/a.png", png);
    const auto render = [&](util::SharedContentOptions opts) {
        vantle_markdown::MdRenderOptions options;
        return *render_post_content_html(site.engine, "/notes/p.md", "![](a.png)\n", args({}), options, std::move(opts),
                                         std::nullopt, 0);
    };
    EXPECT_EQ(render(nullptr), "<p><img alt=\"\" src=\"a.png\"></p>\n");
    // The 10 by 10 image yields width="10px", so the file was really read; without options the tag
    // above has no size.
    EXPECT_NE(render(*build_fs_dom_opts(*site.engine, args({}))).find("width=\"10px\""), std::string::npos);
}

}  // namespace
}  // namespace vantle_publish_core::render::post_content

namespace vantle_publish_core::render::post_content {
namespace {

// The marker is an HTML comment, so leaving it in the page shows nothing to readers, and the
// render has to succeed all the same.
TEST(PostContentSteps, CardMarkersWithoutACardHostStayInThePage) {
    test::MediaSite site;
    vantle_markdown::MdRenderOptions options;
    auto html = render_post_content_html(site.engine, "/p.md", "a\n\n<!-- dcard:../x.dcard.yaml -->\n", args({}),
                                         options, nullptr, std::nullopt, 0);
    ASSERT_TRUE(html);
    EXPECT_NE(html->find("<!-- dcard:../x.dcard.yaml -->"), std::string::npos) << *html;
}

}  // namespace
}  // namespace vantle_publish_core::render::post_content
