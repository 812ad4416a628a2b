/*
 * Renders whole notes to HTML and to a DOM, compares the output or the error, and then tests the
 * link helpers on their own. A link handler takes the place of a real resolver, and its answers
 * end up as hrefs, link attributes or errors. The options object is both input and output, since
 * collected meta is read back from it after the render.
 */
#include "vantle_markdown/render.hpp"

#include <gtest/gtest.h>

#include "links.hpp"
#include "render_support.hpp"
#include "vantle_markdown/dom.hpp"

namespace vantle_markdown {
namespace {

// A failed render is recorded with its Markdown, and the empty string then lets the remaining
// cases run instead of stopping the test.
std::string html_of(std::string_view md, MdRenderOptions& options) {
    auto html = markdown_to_html(md, options);
    EXPECT_TRUE(html.has_value()) << md;
    return html.value_or("");
}

// An answer holds the href, an optional title and the path. With nullopt an ordinary link keeps
// its own destination, while a wiki link counts as unresolved.
InnerLinkHandler docs_handler() {
    return [](std::string_view target)
               -> std::expected<std::optional<InnerLinkResolution>, inner_link::InnerLinkResolveError> {
        if (target == "docs/Setup.md") return InnerLinkResolution{"/docs/setup/", std::nullopt, "/docs/Setup.md"};
        if (target == "a.md") return std::nullopt;
        if (target == "same.md") return InnerLinkResolution{"same.md", "Other", "same.md"};
        if (target == "bad") return std::unexpected(inner_link::InnerLinkResolveError::unresolved("bad", "nope"));
        return std::nullopt;
    };
}

TEST(Render, NoteToHtml) {
    struct Case {
        const char* markdown;
        const char* html;
    };
    // Text is rewritten after the parser has decoded it: &amp;quot; becomes &quot; and then a
    // plain quote, and (C\) loses its backslash and turns into ©. Code spans keep :grinning: as
    // typed. The slug part-c still has the letter of (C), though the heading shows ©. Braces in a
    // destination are dropped and their content encoded, so {a/b} gives a%2Fb, while the empty
    // pair in a{}b stays and is itself encoded.
    const Case cases[] = {
        {"# Intro\n\n[TOC]\n\n## Part (C)",
         "<h1>Intro<a class=\"heading-anchor\" href=\"#intro\" name=\"intro\"></a></h1>\n"
         "<div class=\"md-toc\"><ul>\n<li><a href=\"#intro\">Intro</a>\n<ul>\n<li><a href=\"#part-c\">Part "
         "\u00a9</a></li>\n"
         "</ul>\n</li>\n</ul>\n</div>\n"
         "<h2>Part \u00a9<a class=\"heading-anchor\" href=\"#part-c\" name=\"part-c\"></a></h2>\n"},
        {"a ==b== :grinning:", "<p>a <mark>b</mark> \U0001F600</p>\n"},
        {"a &amp;quot; b (C\\) x", "<p>a \" b \u00a9 x</p>\n"},
        {"<div><p>raw</p></div>\n\n{.lead} Para",
         "<div><p>raw</p></div>\n<p class=\"lead\" data-extra=\"class\">Para</p>\n"},
        {"`:grinning:` (C)", "<p><code>:grinning:</code> \u00a9</p>\n"},
        {"[x](<#My Heading>) [y](##Intro) [z](#)",
         "<p><a href=\"#my-heading\">x</a> <a href=\"#intro\">y</a> <a href=\"#\">z</a></p>\n"},
        {"[f](<{my file}.md>) [g]({a/b}) [h](a{}b)",
         "<p><a href=\"my%20file.md\">f</a> <a href=\"a%2Fb\">g</a> <a href=\"a%7B%7Db\">h</a></p>\n"},
        // Sections of the same group one after another, and of groups that differ in one attribute.
        {"{.a}#1# {.a}#2# {.b}#3# {.b #t}#4# {.b #t}#5# {.b #u}#6# {t=\"a&b\"}#7# {t=\"a&b\"}#8# {t=x}#9#",
         "<p><span class=\"a\">1</span> <span class=\"a\">2</span> <span class=\"b\">3</span> "
         "<span class=\"b\" data-tags=\"t\">4</span> <span class=\"b\" data-tags=\"t\">5</span> "
         "<span class=\"b\" data-tags=\"u\">6</span> <span t=\"a&amp;b\">7</span> <span t=\"a&amp;b\">8</span> "
         "<span t=\"x\">9</span></p>\n"},
        // Sections in the texts that groups are cut from.
        {"{.lead} Text {.x}#sec# and [l](/u){.ext} {.y}#s2# end",
         "<p class=\"lead\" data-extra=\"class\">Text <span class=\"x\">sec</span> and <a class=\"ext\" "
         "data-extra=\"class\" href=\"/u\">l</a> <span class=\"y\">s2</span> end</p>\n"},
        {"[l](/u){.ext}{.y}#s2# end",
         "<p><a class=\"ext\" data-extra=\"class\" href=\"/u\">l</a><span class=\"y\">s2</span> end</p>\n"},
    };
    for (const auto& c : cases) {
        MdRenderOptions options;
        EXPECT_EQ(html_of(c.markdown, options), c.html) << c.markdown;
    }
}

TEST(Render, WikiLinks) {
    MdRenderOptions options;
    options.inner_link_handler = docs_handler();
    options.stamp_link_meta = true;
    // The handler gives no title, so the text Setup comes from the target's file name, and text
    // after the bar wins over it. The path /docs/Setup.md is stamped without its leading slash.
    EXPECT_EQ(html_of("[[docs/Setup.md]] [[docs/Setup.md|go]]", options),
              "<p><a data-vnk-path=\"docs/Setup.md\" data-vnk-raw=\"docs/Setup.md\" href=\"/docs/setup/\">Setup</a> "
              "<a data-vnk-path=\"docs/Setup.md\" data-vnk-raw=\"docs/Setup.md\" href=\"/docs/setup/\">go</a></p>\n");
    // a.md has no resolution, so it gets the raw attribute but no path. The resolved title Other
    // does not replace the text of an ordinary link, and the absolute URL gets no link attributes.
    EXPECT_EQ(html_of("[a](a.md \"T\") [s](same.md) [w](https://x.y)", options),
              "<p><a data-vnk-raw=\"a.md\" href=\"a.md\" title=\"T\">a</a> "
              "<a data-vnk-path=\"same.md\" data-vnk-raw=\"same.md\" href=\"same.md\">s</a> "
              "<a href=\"https://x.y\">w</a></p>\n");
}

// In a note whose events are kept for an attribute-group plan, the handler is asked once for
// each link, in the order of the note, and a wiki link's title stands for its text there too.
TEST(Render, WikiLinksOfKeptEvents) {
    std::vector<std::string> asked;
    MdRenderOptions options;
    options.inner_link_handler = [&asked, handler = docs_handler()](std::string_view target) {
        asked.emplace_back(target);
        return handler(target);
    };
    EXPECT_EQ(html_of("{.lead} [[docs/Setup.md]] (C) [s](same.md)\n\n```\n[[a.md]]\n```\n\n[[docs/Setup.md|go]]{.x}",
                      options),
              "<p class=\"lead\" data-extra=\"class\"><a href=\"/docs/setup/\">Setup</a> \u00a9 <a "
              "href=\"same.md\">s</a></p>\n"
              "<pre><code>[[a.md]]\n</code></pre>\n"
              "<p><a class=\"x\" data-extra=\"class\" href=\"/docs/setup/\">go</a></p>\n");
    // docs/Setup.md is listed twice because an earlier answer is not reused, and the a.md inside
    // the code block never reaches the handler.
    EXPECT_EQ(asked, (std::vector<std::string>{"docs/Setup.md", "same.md", "docs/Setup.md"}));
}

TEST(Render, LinkFailures) {
    MdRenderOptions hard;
    // No handler is set, so both wiki links fail, and the error keeps a single cause, that of the
    // last one.
    auto failed = markdown_to_html("[[one]] [[two]]", hard);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), inner_link_failure_message);
    ASSERT_EQ(failed.error().causes().size(), 1u);
    EXPECT_NE(failed.error().causes()[0].find("two"), std::string::npos);
    // Callers recover the typed link error of the last failing link.
    const auto* link_error = failed.error().find<vantle_markdown::inner_link::InnerLinkResolveError>();
    ASSERT_NE(link_error, nullptr);
    EXPECT_EQ(link_error->raw(), "two");

    MdRenderOptions soft;
    soft.soft_fail_inner_links = true;
    const std::string html = html_of("[[one]]", soft);
    EXPECT_NE(html.find("class=\"vnk-inner-link-broken\" data-vnk-broken-inner-link=\"1\""), std::string::npos) << html;
    EXPECT_EQ(html.find("href"), std::string::npos) << html;

    MdRenderOptions collect;
    // While meta is collected, a wiki link that cannot be resolved does not fail the render.
    collect.collect_meta = true;
    EXPECT_TRUE(markdown_to_html("[[one]] ![i](p.png) <http://a.b>", collect).has_value());
    // The wiki link and the autolink are both unlabelled: one entry.
    EXPECT_EQ(collect.meta.links.size(), 2u);
}

// A failing wiki link fails the render whether the events are kept for an attribute-group plan
// or go straight to the walk, in text and in DOM output, also after a footnote defers events.
TEST(Render, LinkFailureFailsEveryPath) {
    // Two notes have attribute groups, and one puts the failing link in a footnote with a heading
    // after it, so the error has to outlast the writing of later events.
    const char* notes[] = {
        "[[gone]]",
        "{.lead} Para [[gone]]",
        "a[^1]\n\n[^1]: [[gone]]\n\n## after",
        "# T\n\n{.x}\n\n- [[gone]] `c`",
    };
    for (const char* note : notes) {
        MdRenderOptions text;
        auto html = markdown_to_html(note, text);
        ASSERT_FALSE(html.has_value()) << note;
        EXPECT_EQ(html.error().message(), inner_link_failure_message) << note;

        MdRenderOptions dom;
        auto tree = markdown_to_dom_ext(note, dom, nullptr);
        ASSERT_FALSE(tree.has_value()) << note;
        EXPECT_EQ(tree.error().message(), inner_link_failure_message) << note;
    }
}

TEST(LinkMarks, BrokenStyleAndMalformedMarkers) {
    // Both markers travel in the link title. After the first prefix, the rest, gone, becomes the
    // visible title. The second claims 99 bytes where one is left, so it does not parse and the
    // link stays as written.
    auto dom = testing::dom_of("[a](x \"__vnk_broken_inner_link__:gone\") [b](y \"__vnk_link_meta__:99:a\")");
    // This is the paragraph; the link fetched below is its first child.
    auto a = dom.first_child(dom.first_child(dom.root()));
    ASSERT_TRUE(dom.is_element(a));
    auto link = dom.first_child(dom.first_child(dom.first_child(dom.root())));
    // An existing style is merged, not replaced: color stays, the old text-decoration is dropped
    // whatever its letter case, and the dashed underline is added.
    set_attr(dom, link, "style", "color:red;TEXT-DECORATION: none");
    mark_vnk_link_attrs(dom);
    mark_soft_failed_inner_links(dom);
    EXPECT_EQ(fragment_to_html(dom),
              "<p><a class=\"vnk-inner-link-broken\" data-vnk-broken-inner-link=\"1\" "
              "style=\"color:red; text-decoration:underline dashed; text-underline-offset:2px\" title=\"gone\">a</a> "
              "<a href=\"y\" title=\"__vnk_link_meta__:99:a\">b</a></p>\n");
}

TEST(LinkResolve, Helpers) {
    EXPECT_TRUE(is_absolute_or_scheme_link(" //cdn/x"));
    EXPECT_FALSE(is_absolute_or_scheme_link("HTTP://A"));
    EXPECT_TRUE(is_skip_vnk_link_attrs("#x"));
    EXPECT_TRUE(is_skip_vnk_link_attrs(" "));
    std::string title = "Read";
    // Each field is written as its byte length, a colon and the bytes, so blanks or colons inside
    // need no escaping. "my note" gives 7, the path without its leading slash gives 16, and the
    // old title Read follows directly.
    stamp_vnk_link_meta(title, "my note", std::string("/notes/my-note.md"));
    EXPECT_EQ(title, "__vnk_link_meta__:7:my note16:notes/my-note.mdRead");
    auto handler = docs_handler();
    // With no handler and the last argument false, an unanswered link is an empty success. With
    // true, as for the wiki link below, a handler that answers nothing leads to an error.
    auto r = inner_link_resolve("x.md.md", nullptr, false);
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(r->has_value());
    auto none = inner_link_resolve("zzz", &handler, true);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error(),
              inner_link::InnerLinkResolveError::unresolved("zzz", "wiki inner link could not be resolved"));
}

}  // namespace
}  // namespace vantle_markdown
