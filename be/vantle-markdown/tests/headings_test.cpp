/*
 * Checks the way from heading text to ids, anchors and a table of contents. Slugs come first;
 * heading_transform then changes the tree in place and returns the list of headings that the table
 * of contents, the removal of a repeated title and the final serializing work from. Most tests
 * therefore build a tree with dom_of, run the transform once, and only then look at the tree or
 * hand the list on.
 */
#include "vantle_markdown/headings.hpp"

#include <gtest/gtest.h>

#include "render_support.hpp"
#include "vantle_markdown/dom.hpp"
#include "vantle_markdown/html_writer.hpp"

namespace vantle_markdown {
namespace {

using testing::dom_of;

// Letters outside ASCII are turned into ASCII ones, each run of other characters becomes one dash,
// and dashes at the ends go. Text with nothing to keep, such as "?!", gives an empty slug, which
// callers must accept.
TEST(Slug, Forms) {
    EXPECT_EQ(slugify("Hello, World!"), "hello-world");
    EXPECT_EQ(slugify("\u4e2d\u6587\u6807\u9898"), "zhong-wen-biao-ti");
    EXPECT_EQ(slugify("Caf\u00e9 Stra\u00dfe"), "cafe-strasse");
    EXPECT_EQ(slugify("?!"), "");
    EXPECT_EQ(slugify("--a--b--"), "a-b");
}

struct HeadingCase {
    const char* markdown;
    const char* html;
    std::vector<HeadingMeta> headings;
};

TEST(HeadingTransform, IdsAndAnchors) {
    // The first use of a slug puts the id on the anchor alone, with no id attribute on the
    // heading; repeats get "-2", "-3" and an attribute. An id given in braces is written as an
    // attribute, and the plain slug stays reachable through a second, unclassed anchor, unless
    // both are equal, as with "X {#x}". Given ids count as uses too, so the next "x" becomes
    // "x-2". An empty slug follows the same counting: "" and then "-2".
    const HeadingCase cases[] = {
        {"# Intro\n# Intro\n# Intro",
         "<h1>Intro<a class=\"heading-anchor\" href=\"#intro\" name=\"intro\"></a></h1>\n"
         "<h1 id=\"intro-2\">Intro<a class=\"heading-anchor\" href=\"#intro-2\" name=\"intro-2\"></a></h1>\n"
         "<h1 id=\"intro-3\">Intro<a class=\"heading-anchor\" href=\"#intro-3\" name=\"intro-3\"></a></h1>\n",
         {{1, "intro", "Intro"}, {1, "intro-2", "Intro"}, {1, "intro-3", "Intro"}}},
        {"## Setup {#install}",
         "<h2 id=\"install\">Setup<a href=\"#setup\" name=\"setup\"></a>"
         "<a class=\"heading-anchor\" href=\"#install\" name=\"install\"></a></h2>\n",
         {{2, "install", "Setup"}}},
        {"# X {#x}\n# x",
         "<h1 id=\"x\">X<a class=\"heading-anchor\" href=\"#x\" name=\"x\"></a></h1>\n"
         "<h1 id=\"x-2\">x<a class=\"heading-anchor\" href=\"#x-2\" name=\"x-2\"></a></h1>\n",
         {{1, "x", "X"}, {1, "x-2", "x"}}},
        {"# ?\n# !",
         "<h1>?<a class=\"heading-anchor\" href=\"#\" name=\"\"></a></h1>\n"
         "<h1 id=\"-2\">!<a class=\"heading-anchor\" href=\"#-2\" name=\"-2\"></a></h1>\n",
         {{1, "", "?"}, {1, "-2", "!"}}},
        {"# a\n# a\n# a-2",
         "<h1>a<a class=\"heading-anchor\" href=\"#a\" name=\"a\"></a></h1>\n"
         "<h1 id=\"a-2\">a<a class=\"heading-anchor\" href=\"#a-2\" name=\"a-2\"></a></h1>\n"
         "<h1>a-2<a class=\"heading-anchor\" href=\"#a-2\" name=\"a-2\"></a></h1>\n",
         {{1, "a", "a"}, {1, "a-2", "a"}, {1, "a-2", "a-2"}}},
        {"# T {#\"x}",
         "<h1 id=\"&quot;x\">T<a href=\"#t\" name=\"t\"></a><a class=\"heading-anchor\" href=\"#&quot;x\" "
         "name=\"&quot;x\"></a></h1>\n",
         {{1, "\"x", "T"}}},
    };
    for (const auto& c : cases) {
        auto dom = dom_of(c.markdown);
        // The transform must run before the tree is serialized, since it is what adds the ids and
        // anchors compared on the next line.
        EXPECT_EQ(heading_transform(dom), c.headings) << c.markdown;
        EXPECT_EQ(fragment_to_html(dom), c.html) << c.markdown;
    }
}

TEST(HeadingTransform, ManyBasesEachRepeated) {
    // More bases than the ids' first table holds, each taken twice, the second time in reverse.
    constexpr int bases = 100;
    std::string markdown;
    for (int i = 0; i < bases; ++i) markdown += "# Part " + std::to_string(i) + "\n";
    // Going backwards, base i comes back at index 2 * bases - 1 - i: "Part 0" stands at 0 and 199,
    // "Part 99" at 99 and 100.
    for (int i = bases - 1; i >= 0; --i) markdown += "# Part " + std::to_string(i) + "\n";
    auto dom = dom_of(markdown);
    const std::vector<HeadingMeta> headings = heading_transform(dom);
    // An assertion that ends the test, because the loop below indexes the list up to its last
    // element.
    ASSERT_EQ(headings.size(), std::size_t{2 * bases});
    for (int i = 0; i < bases; ++i) {
        const std::string base = "part-" + std::to_string(i);
        EXPECT_EQ(headings[static_cast<std::size_t>(i)].id, base);
        EXPECT_EQ(headings[static_cast<std::size_t>(2 * bases - 1 - i)].id, base + "-2");
    }
}

TEST(HeadingTransform, CollectedBack) {
    auto dom = dom_of("# Intro\n## Intro\n### Part {#p}");
    heading_transform(dom);
    // Ids are read back from the headings' id attributes. The first "Intro" has its id on the
    // anchor only, so it comes back empty, while "intro-2" and "p" are found.
    EXPECT_EQ(collect_heading_toc(dom),
              (std::vector<HeadingMeta>{{1, "", "Intro"}, {2, "intro-2", "Intro"}, {3, "p", "Part"}}));
}

TEST(MdToc, Lines) {
    // The second argument is the deepest level listed, so the level 4 heading is left out. Each
    // level below the top one indents by four spaces: here level 2 has none and level 3 has four.
    EXPECT_EQ(md_toc({{2, "a", "A"}, {3, "b", "B"}, {2, "c", "C"}, {4, "d", "D"}}, 3),
              "* [A](#a)\n    * [B](#b)\n* [C](#c)");
    EXPECT_EQ(md_toc({{4, "a", "A"}, {5, "b", "B"}}, 3), "");
    // A skipped level still counts: from 1 to 3 is two steps, hence eight spaces.
    EXPECT_EQ(md_toc({{1, "a", "A"}, {3, "b", "B"}}, 3), "* [A](#a)\n        * [B](#b)");
    EXPECT_EQ(md_toc({}, 3), "");
    // Heading text stays literal: no raw HTML reaches the table of contents.
    EXPECT_EQ(md_toc({{1, "x y", "<b>[x]</b>"}}, 3), "* [\\<b\\>\\[x\\]\\</b\\>](<#x y>)");
    // Rendering the list again shows that the escapes hold: the brackets and the tag come out as
    // text, and the id with a space, put in angle brackets, becomes one link target.
    EXPECT_EQ(basic_md_to_html(md_toc({{1, "x y", "<b>[x]</b>"}}, 3)),
              "<ul>\n<li><a href=\"#x%20y\">&lt;b&gt;[x]&lt;/b&gt;</a></li>\n</ul>\n");
}

TEST(SuppressDuplicateFirstH1, TitleMatch) {
    struct Case {
        const char* markdown;
        const char* title;
        bool removed;
        std::size_t headings_left;
    };
    // The comparison ignores case and outer blanks but not punctuation, and a blank title matches
    // nothing. In the last case the first level 1 heading is "Other", so the later match is left
    // alone.
    const Case cases[] = {
        {"# my note\n\ntext\n\n# My Note", "  My Note ", true, 1},
        {"# My Note!\n", "My Note", false, 1},
        {"# My Note\n", " \t", false, 1},
        {"## My Note\n\n# Other\n\n# My Note", "My Note", false, 3},
    };
    for (const auto& c : cases) {
        auto dom = dom_of(c.markdown);
        auto headings = heading_transform(dom);
        MdRenderOptions options;
        options.collect_meta = true;
        // One link for each heading stands for what a render would have collected. In the first
        // case the ids are "my-note" and "my-note-2", so the set holds two links and must shrink
        // to one along with the heading list.
        for (const auto& h : headings)
            options.meta.links.insert(MdLink(MdLink::Link{LinkLabel::heading(h.id, h.text)}));
        EXPECT_EQ(suppress_duplicate_first_h1(dom, headings, c.title, options), c.removed) << c.markdown;
        EXPECT_EQ(headings.size(), c.headings_left) << c.markdown;
        EXPECT_EQ(options.meta.links.size(), c.removed ? c.headings_left : headings.size()) << c.markdown;
    }
}

TEST(SerializeMdDom, TableOfContents) {
    auto render = [](const char* markdown) {
        auto dom = dom_of(markdown);
        auto headings = heading_transform(dom);
        return serialize_md_dom(MdDomOutput{std::move(dom), std::move(headings)});
    };
    // Without headings the marker stays as ordinary text.
    EXPECT_EQ(render("[TOC]"), "<p>[TOC]</p>\n");
    // A heading that is too deep for the list still turns the marker into a container, but an
    // empty one.
    EXPECT_EQ(
        render("[TOC]\n\n#### Deep"),
        "<div class=\"md-toc\"></div>\n<h4>Deep<a class=\"heading-anchor\" href=\"#deep\" name=\"deep\"></a></h4>\n");
    // Each marker paragraph gets its own full copy of the list, whether it stands before or after
    // the headings.
    EXPECT_EQ(render("[TOC]\n\n# A\n\n[TOC]"),
              "<div class=\"md-toc\"><ul>\n<li><a href=\"#a\">A</a></li>\n</ul>\n</div>\n"
              "<h1>A<a class=\"heading-anchor\" href=\"#a\" name=\"a\"></a></h1>\n"
              "<div class=\"md-toc\"><ul>\n<li><a href=\"#a\">A</a></li>\n</ul>\n</div>\n");
}

}  // namespace
}  // namespace vantle_markdown
