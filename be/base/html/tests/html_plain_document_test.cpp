// Documents written straight from their markup: where `plain_document` takes one, it gives what
// the parser and the serialiser give, with the same anchors' hrefs and the same title.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/html/parse.hpp"
#include "base/html/plain_document.hpp"
#include "base/html/selector.hpp"
#include "base/html/serialize.hpp"

namespace base::html {
namespace {

// The taken document beside what the parser makes of it.
void expect_as_parsed(std::string_view markup, const PlainDocument& plain) {
    // The parser is the reference here, not a hand-written expectation, so a change that moves
    // `plain_document` away from it fails even for markup nobody worked out by hand.
    const Dom dom = parse_document(markup);
    EXPECT_EQ(plain.html, outer_html(dom, dom.root())) << markup;
    std::vector<std::string> hrefs;
    // Anchors without an href add nothing: `<a name=n>` must be missing from `plain.hrefs` as
    // well.
    for (NodeId anchor : Selector::fixed("a").select(dom, dom.root()))
        if (auto href = dom.attr(anchor, "href")) hrefs.emplace_back(*href);
    std::vector<std::string> taken;
    for (const PlainHref& href : plain.hrefs) {
        taken.push_back(href.value);
        // `begin` and `end` are offsets into `plain.html`, with `end` exclusive, and they span the
        // escaped value. For href `/x?a=1&b=2` the value holds a bare `&`, while the range must
        // read `/x?a=1&amp;b=2`.
        std::string escaped;
        append_escaped_attribute(href.value, escaped);
        EXPECT_EQ(plain.html.substr(href.begin, href.end - href.begin), escaped) << markup;
    }
    // Whole lists are compared, so order and repeated hrefs count too.
    EXPECT_EQ(taken, hrefs) << markup;
    const NodeId title = Selector::fixed("title").select_first(dom, dom.root());
    // With two titles the first in document order counts, and without one the plain title must be
    // empty.
    EXPECT_EQ(plain.title, title == no_node ? std::string() : dom.text_content(title)) << markup;
}

// Opens `html` and `body`, which `kTail` closes, so a case can put markup after the closed body by
// appending to `kHead + kTail`.
const std::string kHead = "<!DOCTYPE html><html><head><title>T</title></head><body>";
const std::string kTail = "</body></html>";

std::string page(std::string_view body) { return kHead + std::string(body) + kTail; }

// Markup that must be taken. The literal entries vary the head, the blanks and the omitted tags,
// while those made by `page` vary the body. Taken does not mean copied unchanged: after `<pre>`
// one line break is dropped, and of two `data-x` attributes the first wins.
TEST(PlainDocument, TakesRenderedPagesAsTheParserWritesThem) {
    const std::vector<std::string> taken = {
        kHead + kTail,
        "<!doctype HTML>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<meta name=\"viewport\" "
        "content=\"width=device-width\">\n<title>A &amp; B &#39;q&#x27;</title>\n<link rel=stylesheet "
        "href=/a.css>\n<style>p > a { color: red }</style>\n<script>if (a < b && c) {}</script>\n</head>\n<body "
        "class=\"x\">\n<p>one</p>\n</body>\n</html>\n",
        "<html><body><p>no head</p></body></html>",
        "<html><head><title>t</title><body><p>head closed by the body</p>",
        "<html><head></head>\n \n<body>x</body>\n\n</html>\n \n",
        page("<div class=\"markdown-body\"><h1 id=\"note\">Note</h1><p>A <em>b</em> <strong>c</strong> "
             "<code>&lt;x&gt; &quot;y&quot;</code> <a href=\"https://example.com/0\">link</a>.</p><ul><li>one</li>"
             "<li>two <b>bold</b></li></ul><pre><code class=\"language-rust\">let x = 1;\n</code></pre></div>"),
        page("<pre>\nfirst line dropped</pre><pre>\n\nsecond kept</pre>"),
        page("<a HREF='/x?a=1&b=2' title=\"t\" class=c>x</a><a name=n>no href</a><a href=\"#top\">top</a>"),
        page("<a href=\"/p?x=1&amp;y=2\" data-a='&quot;' id=i>l</a><img src=\"a.png\" alt=\"&lt;\"/><br/><hr>"),
        page("<p>&nbsp;\xC2\xA0 caf\xC3\xA9 &copy; &mdash; &#8212; &#x1F600; &hellip; a & b</p>"),
        page("<ul><li><p>para</p><ul><li>nested</li></ul></li></ul><dl><dt>t</dt><dd>d<dl><dt>x</dt></dl></dd></dl>"),
        page("<div><li>item in a div</li></div><blockquote><p>q</p></blockquote><!-- a comment -->"),
        page("<p><span data-x=\"1\" data-x=\"2\">first wins</span><my-el a=\"1\">custom</my-el></p>"),
        page("<input checked disabled value=x><label for=a>l</label><button type=button>b</button>"),
        page("<h2>a</h2><h3>b <small>s</small></h3><section><header><nav><ol><li><a href=\"/\">h</a></li></ol>"
             "</nav></header></section>"),
        page("<script type=\"module\">const s = '</div>'; if (a<b) x();</script><style>a{}</style>"),
        page("<title>second title &lt;ignored&gt;</title><p>x</p>"),
        "<!DOCTYPE html><html><head><script src=\"a.js\"></script><!-- c --></head><body></body></html>",
    };
    for (const std::string& markup : taken) {
        const auto plain = plain_document(markup);
        // An assertion and not an expectation, because the next line dereferences `plain`.
        ASSERT_TRUE(plain.has_value()) << markup;
        expect_as_parsed(markup, *plain);
    }
}

// Markup that must give no value, mostly because the tree would differ from what the tags say. A
// `div` inside a `p` closes the paragraph, `image` becomes `img`, and `&notanentity;` begins with
// the reference `&not`, which needs no semicolon. Only the refusal is checked; the parser is not
// run.
TEST(PlainDocument, LeavesToTheParserWhatItWouldBuildOtherwise) {
    const std::vector<std::string> refused = {
        "",
        "<p>no html start tag</p>",
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html><body></body></html>",
        "<!-- before --><html><body></body></html>",
        "<html><head><p>text in the head</p></head><body></body></html>",
        "<html><head>text</head><body></body></html>",
        page("<p>a<div>block in a paragraph</div></p>"),
        page("<p>a<p>b</p></p>"),
        page("<li>a<li>b</li></li>"),
        page("<dd>a<dt>b</dt></dd>"),
        page("<h1>a<h2>b</h2></h1>"),
        page("<a href=\"/a\">a<a href=\"/b\">b</a></a>"),
        page("<b><i>misnested</b></i>"),
        page("<p>unclosed"),
        page("<div/>"),
        page("<table><tr><td>x</td></tr></table>"),
        page("<form><input></form>"),
        page("<svg><path d=\"M0\"/></svg>"),
        page("<template><p>x</p></template>"),
        page("<select><option>a</option></select>"),
        page("<textarea>\nx</textarea>"),
        page("<p>a\r\nb</p>"),
        page(std::string("<p>a\0b</p>", 9)),
        page("<p>\x01</p>"),
        page("<p>\xFF</p>"),
        page("<p>&notanentity; &copy</p>"),
        page("<p>&#0; &#x80;</p>"),
        page("<a href=\"?a&copy\">x</a>"),
        page("<script><!-- x --></script>"),
        page("<script>x</script >"),
        page("<p>a < b</p>"),
        page("<p>x</P ><br></br>"),
        page("<pre>&#10;x</pre>"),
        page("<image src=x>"),
        page("<!--> bogus -->"),
        page("<!-- caf\xC3\xA9 -->"),
        kHead + kTail + "<!-- after -->",
        kHead + kTail + "text after",
        kHead + "</body><p>after the body</p></html>",
    };
    for (const std::string& markup : refused) EXPECT_FALSE(plain_document(markup).has_value()) << markup;
}

// Pieces that documents are drawn from: common markup and markup the tree builder rewrites.
const std::vector<std::string> kBodyPieces = {
    "<p>",
    "</p>",
    "<div class=\"a\">",
    "</div>",
    "<li>",
    "</li>",
    "<ul>",
    "</ul>",
    "<b>",
    "</b>",
    "<i>",
    "</i>",
    "<a href=\"/x\">",
    "<a href='?a=1&b=2#f'>",
    "</a>",
    "<h1>",
    "</h1>",
    "<h2>",
    "</h2>",
    "<pre>",
    "</pre>",
    "\n",
    " ",
    "text",
    "&amp;",
    "&lt;",
    "&nbsp;",
    "&#233;",
    "&copy",
    "&",
    "<",
    "<br>",
    "<br/>",
    "<hr>",
    "<img src=x alt=\"\">",
    "<!-- c -->",
    "<dd>",
    "<dt>",
    "<dl>",
    "</dl>",
    "<table>",
    "<td>",
    "<span>",
    "</span>",
    "<button>",
    "</button>",
    "<code>",
    "</code>",
    "<script>a<b</script>",
    "<title>t&amp;</title>",
    "</body>",
    "</html>",
    "\xC2\xA0",
    "caf\xC3\xA9",
    "<meta a=b>",
    "<main>",
    "</main>",
    "<details>",
    "</details>",
    "<summary>",
    "</summary>",
    "<nav>",
    "</nav>",
};
// The last three pieces end the head early, so a drawn document can hold a second `</head>` or
// `<body>`, or text where the head should be.
const std::vector<std::string> kHeadPieces = {
    "<meta charset=\"utf-8\">",
    "<title>T &amp; U</title>",
    "<link rel=\"icon\" href=\"/i.png\">",
    "\n",
    " ",
    "<style>p{}</style>",
    "<script src=\"/a.js\"></script>",
    "<!-- h -->",
    "</head>",
    "<body>",
    "x",
};

// Draws documents at random and holds those that are taken to the parser's result. Refused ones
// are skipped, so this test finds wrong output but not needless refusals, apart from the minimum
// count at the end.
TEST(PlainDocument, DrawnDocumentsTakenComeOutAsParsed) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failure can
    // be repeated. Adding or reordering a draw changes the documents that follow.
    std::mt19937 rng(20240601);
    int taken = 0;
    constexpr int kDocuments = 20000;
    for (int n = 0; n < kDocuments; ++n) {
        std::string markup = rng() % 2 ? "<!DOCTYPE html>\n" : "";
        markup += "<html>";
        // Three documents in four get a head of zero to three pieces, and about a third of those
        // heads are left without their end tag here.
        if (rng() % 4 != 0) {
            markup += "<head>";
            for (int i = static_cast<int>(rng() % 4); i > 0; --i) markup += kHeadPieces[rng() % kHeadPieces.size()];
            if (rng() % 3 != 0) markup += "</head>";
        }
        markup += rng() % 2 ? "<body>" : "\n<body>";
        // Zero to eleven pieces, drawn without regard to nesting, so most tags have no partner
        // unless chance supplies one.
        for (int i = static_cast<int>(rng() % 12); i > 0; --i) markup += kBodyPieces[rng() % kBodyPieces.size()];
        if (rng() % 3 != 0) markup += "</body>";
        if (rng() % 2 != 0) markup += "</html>\n";
        if (const auto plain = plain_document(markup)) {
            ++taken;
            expect_as_parsed(markup, *plain);
            // The checks in `expect_as_parsed` do not stop the test by themselves. Leaving at the
            // first bad document keeps one mistake from being reported thousands of times.
            if (::testing::Test::HasFailure()) return;
        }
    }
    // More than 1000 of the 20000 must be taken; otherwise a `plain_document` that refused
    // everything would pass.
    EXPECT_GT(taken, kDocuments / 20);
}

}  // namespace
}  // namespace base::html
