/*
 * Checks the step that rewrites links and images in a rendered note. The rewrite helper parses
 * Markdown to a DOM, lets apply_fs_post_dom change it in place with the site's settings and the
 * post's path, and serialises the result. Link tests compare the resulting href. Image tests put
 * files below the site's content folder first, then look at the attributes and the captured log
 * messages.
 */
#include <gtest/gtest.h>

#include "media_support.hpp"
#include "render/post_fs_dom.hpp"
#include "vantle_markdown/headings.hpp"
#include "vantle_markdown/render.hpp"
#include "vantle_publish_core/testing/log_capture.hpp"

namespace vantle_publish_core::render::post_fs_dom {
namespace {

using test::MediaSite;
using test::png_bytes;

// The note rendered, then its links and images rewritten.
std::string rewrite(MediaSite& site, const std::string& markdown, bool lazy_img = false,
                    const std::string& post = "/notes/p.md") {
    vantle_markdown::MdRenderOptions options;
    auto out = vantle_markdown::markdown_to_dom_ext(markdown, options);
    // The error text is returned as if it were HTML, so the comparison in the calling test fails
    // and shows the reason.
    if (!out) return "ERR " + out.error().display_chain();
    apply_fs_post_dom(out->dom, *site.engine, post, util::ContentOptions{lazy_img, std::nullopt});
    // Serialising consumes the parsed note, so this must come last.
    return vantle_markdown::serialize_md_dom(std::move(*out));
}

std::string href_of(const std::string& html) {
    // Matches only a link that opens a paragraph, so no link inside the heading is picked up. The
    // pattern is 12 characters long, which is the offset added below to reach the href value.
    const auto at = html.find("<p><a href=\"");
    if (at == std::string::npos) return "NO LINK in " + html;
    const auto start = at + 12;
    return html.substr(start, html.find('"', start) - start);
}

TEST(PostLinks, RewriteTable) {
    MediaSite site;
    struct Case {
        std::string link;
        std::string prefix;
        std::string href;
    };
    // Fragments are decoded and turned into the heading's id, while one without a heading stays.
    // "~/" becomes the site root with its prefix, as in ~/docs/a.html to /blog/docs/a.html.
    // Relative paths are tidied, a leading ".." is dropped and spaces are encoded. Links with a
    // scheme or starting with "//" and blank ones stay exactly as written, even with spaces or
    // dots in them.
    const std::vector<Case> cases = {
        {"[x](<#My Heading>)", "", "#my-heading"},
        {"<a href=\"#My%20Heading\">x</a>", "", "#my-heading"},
        {"<a href=\"#My Heading\">x</a>", "", "#my-heading"},
        {"[x](<##My Heading>)", "", "#my-heading"},
        {"[x](#my-heading)", "", "#my-heading"},
        {"[x](#missing)", "", "#missing"},
        {"[x](~/docs/a.html)", "/blog", "/blog/docs/a.html"},
        {"[x](~/docs/a.html)", "", "/docs/a.html"},
        {"[x](~/~/x)", "", "/x"},
        {"[x](../img/a.png)", "", "img/a.png"},
        {"[x](<a b.html>)", "", "a%20b.html"},
        {"[x](/p.html?q=1#top)", "", "/p.html?q=1#top"},
        {"[x](HTTP://Example.com/x)", "", "HTTP://Example.com/x"},
        {"<a href=\"https://example.com/a b\">x</a>", "", "https://example.com/a b"},
        {"<a href=\"  \">x</a>", "", "  "},
        {"[x](mailto:a@b.c)", "", "mailto:a@b.c"},
        {"[x](//cdn/x/../y)", "", "//cdn/x/../y"},
    };
    for (const auto& c : cases) {
        site.set_site([&](site::SiteConfig& s) { s.base_prefix = c.prefix; });
        // The heading is put before every link so that the fragment cases have an id, my-heading,
        // to match.
        const std::string html = rewrite(site, "# My Heading\n\n" + c.link + "\n");
        EXPECT_EQ(href_of(html), c.href) << c.link << "\n" << html;
    }
}

// The path has dots that would be tidied in a text link, so finding it unchanged shows that a link
// holding just an image is skipped.
TEST(PostLinks, LinksAroundImagesOnlyStayAsWritten) {
    MediaSite site;
    const std::string html = rewrite(site, "# My Heading\n\n[![](https://e.com/i.png)](../x/./y.html)\n");
    EXPECT_NE(html.find("href=\"../x/./y.html\""), std::string::npos) << html;
}

TEST(PostImages, ExternalAndLocal) {
    MediaSite site;
    const std::string png = png_bytes(800, 600);
    // The published name is made from the file's bytes and extension, so "my photo" does not
    // appear in the address.
    const std::string url = "/assets/media/" + MediaSite::published_name(png, ".png");
    site.dir.write("content/notes/my photo.png", png);
    site.dir.write("content/notes/doc.pdf", "%PDF");

    const std::string external = "![](https://e.com/i.png)\n";
    EXPECT_EQ(rewrite(site, external), "<p><img alt=\"\" src=\"https://e.com/i.png\"></p>\n");
    const std::string lazy = rewrite(site, external, true);
    EXPECT_NE(lazy.find("data-src=\"https://e.com/i.png\""), std::string::npos) << lazy;
    EXPECT_NE(lazy.find("src=\"data:image/svg+xml"), std::string::npos) << lazy;
    // An external image gets no size. The leading space in the pattern keeps it from matching a
    // longer attribute name that ends in width.
    EXPECT_EQ(lazy.find(" width=\""), std::string::npos) << lazy;

    // The %20 has to be decoded to find the file on disk. The size comes from the 800 by 600
    // image.
    EXPECT_EQ(rewrite(site, "![](my%20photo.png)\n"),
              "<p><img alt=\"\" height=\"600px\" src=\"" + url + "\" width=\"800px\"></p>\n");
    const std::string local_lazy = rewrite(site, "![](<my photo.png>)\n", true);
    EXPECT_NE(local_lazy.find("data-src=\"" + url + "\""), std::string::npos) << local_lazy;
    EXPECT_NE(local_lazy.find("width=\"800px\""), std::string::npos) << local_lazy;

    test_log::Capture log;
    // The PDF exists but is not an image: its address is kept and nothing is logged as an error.
    EXPECT_EQ(rewrite(site, "![](doc.pdf)\n"), "<p><img alt=\"\" src=\"doc.pdf\"></p>\n");
    for (const auto& e : log.events()) EXPECT_NE(e.level, base::log::Level::Error) << e.message;
    // Drops the messages of the PDF case so that the checks below see just those of the missing
    // file.
    log.clear();
    EXPECT_EQ(rewrite(site, "![](gone.png)\n"), "<p><img alt=\"\" src=\"gone.png\"></p>\n");
    bool info = false;
    bool error = false;
    for (const auto& e : log.events()) {
        info = info || (e.level == base::log::Level::Info && e.message == "media_dist: source file not found");
        error = error || (e.level == base::log::Level::Error &&
                          e.message.starts_with("process media file failed: not found media file: "));
    }
    // A missing file leaves the tag alone, so the log is the only sign of it; both messages are
    // required.
    EXPECT_TRUE(info && error);
}

}  // namespace
}  // namespace vantle_publish_core::render::post_fs_dom
