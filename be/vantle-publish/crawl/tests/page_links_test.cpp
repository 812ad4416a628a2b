// A page's links rewritten over its parsed tree and straight from its markup: the same written
// page, the same links in the same order, the same errors, whatever the export's link options.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/html/parse.hpp"
#include "base/html/plain_document.hpp"
#include "base/html/serialize.hpp"
#include "export/page_links.hpp"

namespace {

using vantle_publish_core::export_::SiteExportOptions;
namespace page_links = vantle_publish_core::export_::page_links;

// Has no trailing slash, so page paths can be appended directly; the export options add the slash
// themselves.
constexpr std::string_view kOrigin = "http://127.0.0.1:7345";

// Pages as themes render them: a head of metadata, styles and scripts, then navigation, the
// note's content, a side list and a footer.
std::string site_page(std::string_view content) {
    // The style and script hold bare ">" and "<" characters that must stay text. The frame brings
    // its own links too: site pages, a numbered page, another host, a mail address and a fragment,
    // so each content is tested among them.
    return std::string(
               "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n  <meta name=\"viewport\" "
               "content=\"width=device-width, initial-scale=1\">\n  <title>Note &amp; more</title>\n  <link "
               "rel=\"stylesheet\" href=\"/assets/site.css?v=3\">\n  <script defer src=\"/assets/site.js\"></script>\n"
               "  <style>.nav > li { display: inline }</style>\n</head>\n<body class=\"post\">\n<header "
               "class=\"top\"><nav><ul class=\"nav\"><li><a href=\"/\">Home</a></li><li><a "
               "href=\"/blog/index.html\">Blog</a></li><li><a href=\"/tags/\">Tags</a></li><li><a "
               "href=\"https://example.com/about\" target=\"_blank\">About</a></li></ul></nav></header>\n<main>"
               "<article><h1 id=\"title\">Title</h1>\n") +
           std::string(content) +
           "</article>\n<aside><h2>Tags</h2><ul><li><a href=\"/tags/t-0123456789ab.html\">t</a></li><li><a "
           "href=\"/tags/t-0123456789ab.p2.html\">more</a></li></ul></aside></main>\n<footer><p>&copy; 2024 "
           "<a href=\"mailto:me@example.com\">me</a> &middot; <a href=\"#top\">top</a></p></footer>\n<script>"
           "document.querySelectorAll('a').forEach(a => { if (a.href < '') {} });</script>\n</body>\n</html>\n";
}

// The order is free, but the number of entries that can be written from their markup is asserted
// below, so adding one may change that count. In the fourth, the table closes the open paragraph
// and gains a tbody, so the tree no longer mirrors the source. In the third, the literal is split
// before "end" because the escape \xA0 would otherwise take the "e" as another hex digit.
const std::vector<std::string> kContents = {
    "<p>A paragraph with <em>emphasis</em>, <strong>strong words</strong>, <code>&lt;code&gt;</code> and a <a "
    "href=\"https://example.com/0\">link</a>.</p>\n<h2 id=\"section\">Section</h2>\n<ul>\n<li>one item</li>\n<li>two "
    "items with <strong>bold</strong></li>\n</ul>\n<pre><code class=\"language-rust\">let x = &quot;1&quot;;\n"
    "</code></pre>\n",
    "<p>Links: <a href=\"other-0123456789abcdef.html\">relative</a>, <a href=\"../up/page.html#Frag\">up</a>, "
    "<a href=\"/docs/a.html?__sh=1#Part\">scattered</a>, <a href=\"/a/c.html?__=1#%C3%9Cber%20Uns\">local</a>, <a "
    "href=\"/list.html?page=2&amp;sort=d\">query</a>, <a href=\"/x.html?__not_follow=1\">not followed</a>, <a "
    "href=\"/private/p.html\">stopped</a>, <a href=\"/%E4%B8%AD.html\">wide</a>, <a href=\"/img/a.PNG\">asset</a>, "
    "<a href=\"//127.0.0.1:7345/proto.html\">protocol-relative</a>, <a href=\"http://127.0.0.1:7345/abs.html\">"
    "absolute</a>, <a href=\"?q=1\">query only</a>, <a href=\"\">empty</a>, <a name=\"n\">no href</a>.</p>\n",
    "<blockquote><p>quoted &ldquo;text&rdquo; &mdash; caf\xC3\xA9 &#x1F600;\xC2\xA0"
    "end</p></blockquote>\n<ol><li><p>a"
    "</p><ol><li>nested <a href=\"/blog/n.html\">n</a></li></ol></li></ol>\n<dl><dt>term</dt><dd>def</dd></dl>\n"
    "<p><img src=\"/media/a.png\" alt=\"a &quot;b&quot;\"><br>\n<span class=\"katex\">x</span></p>\n<!-- note end "
    "-->\n",
    // Markup the tree builder rewrites: the page is parsed.
    "<p>a table: <table><tr><td><a href=\"/t.html\">in a table</a></td></tr></table></p>\n",
    "<p><b><a href=\"/b.html\">misnested</b> text</a></p><svg><a href=\"/svg.html\">svg</a></svg>\n",
};

// Both ways on one page: equal results, or the same error.
void expect_same_both_ways(const std::string& markup, const std::string& page_url, const SiteExportOptions& options) {
    const auto url = base::url::Url::parse(page_url).value();
    // Each way starts from the same untouched markup, since rewriting changes the document it is
    // given.
    base::html::Dom dom = base::html::parse_document(markup);
    auto from_tree = page_links::rewrite_links(dom, url, options);
    auto plain = base::html::plain_document(markup);
    // Markup that has no plain form leaves nothing to compare. The return is silent, so callers
    // must check for themselves that the plain way was taken.
    if (!plain) return;
    auto from_markup = page_links::rewrite_links(*plain, url, options);
    ASSERT_EQ(from_tree.has_value(), from_markup.has_value()) << markup;
    if (!from_tree) {
        // The whole error chain is compared, not just whether both ways failed.
        EXPECT_EQ(from_tree.error().display_chain(), from_markup.error().display_chain());
        return;
    }
    EXPECT_EQ(*from_tree, *from_markup) << page_url;
    // The links matched above; this compares the pages as they would be written, the tree
    // serialised and the plain document's own text after its edits.
    EXPECT_EQ(base::html::outer_html(dom, dom.root()), plain->html) << page_url;
}

TEST(PageLinks, PagesWrittenFromTheirMarkupMatchTheirParsedTrees) {
    SiteExportOptions plain_links;
    plain_links.origin = std::string(kOrigin) + "/";
    // The option sets build on each other: the third has relative links as well as a prefix and a
    // stopped path.
    SiteExportOptions relative = plain_links;
    relative.relative_link = true;
    SiteExportOptions prefixed = relative;
    prefixed.base_prefix = "/blog";
    prefixed.stop_urls = {"/private"};
    int taken = 0;
    for (const std::string& content : kContents) {
        const std::string markup = site_page(content);
        // Adds 1 for each content that has a plain form. Without this count the test would still
        // pass if every page fell back to parsing, as the helper would then compare nothing.
        taken += base::html::plain_document(markup).has_value();
        for (const SiteExportOptions* options : {&plain_links, &relative, &prefixed}) {
            // Relative links depend on where the page lies, so the paths vary in depth and include
            // a folder and a non-ASCII name with a query. With three option sets, each content
            // runs twelve times, and the three plain ones give 36 real comparisons.
            for (const char* path : {"/", "/blog/post-0123456789abcdef.html", "/a/b/", "/%E4%B8%AD/x.html?__sh=1"})
                expect_same_both_ways(markup, std::string(kOrigin) + path, *options);
        }
    }
    // The three pages of ordinary markup are written from it; the two others are parsed.
    EXPECT_EQ(taken, 3);
}

TEST(PageLinks, AnHrefThatCannotBeResolvedFailsTheSameBothWays) {
    SiteExportOptions options;
    options.origin = std::string(kOrigin) + "/";
    // The first has an unclosed IPv6 bracket, the second a space in its host; neither parses as a
    // URL.
    for (const char* href : {"http://[::1", "http://a b/"}) {
        const std::string markup = site_page(std::string("<p><a href=\"") + href + "\">bad</a></p>");
        // Makes sure the comparison below is not skipped by the helper's early return.
        ASSERT_TRUE(base::html::plain_document(markup).has_value()) << href;
        base::html::Dom dom = base::html::parse_document(markup);
        // The helper also accepts two successes, so the failure itself has to be asserted here.
        EXPECT_FALSE(page_links::rewrite_links(dom, base::url::Url::parse(std::string(kOrigin)).value(), options))
            << href;
        expect_same_both_ways(markup, std::string(kOrigin) + "/x.html", options);
    }
}

}  // namespace
