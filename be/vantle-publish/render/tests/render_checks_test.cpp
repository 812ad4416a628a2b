/*
 * Checks the finishing steps around a rendered page: finding relative links, wording the errors,
 * injecting style sheets and scripts, and reading the time zone. The link and error tests work on
 * plain values. The injection and time zone tests share a fixture whose engine starts without a
 * project configuration; they install settings and then call the function under test with that
 * engine.
 */
#include <gtest/gtest.h>

#include "vantle_publish_core/engine.hpp"
#include "vantle_publish_core/render/error.hpp"
#include "vantle_publish_core/render/inject.hpp"
#include "vantle_publish_core/render/page.hpp"
#include "vantle_publish_core/render/util.hpp"

namespace vantle_publish_core::render {
namespace {

using error::RelativeLinkHit;
using error::RelativeLinkReport;

// Skipped are targets starting with "/" or "#", blank ones, and those with http-like, ftp or
// lower-case javascript schemes. The scheme test is case-sensitive, so JavaScript:x is a hit, and
// so is mailto. Addresses are trimmed and percent-decoded, runs of spaces in the text shrink to
// one, and repeated links are reported each time.
TEST(RelativeLinks, OnlyRelativeTargetsAreHits) {
    const auto hits = page::find_relative_links(
        "<p><a href='  docs/a.html '>Read   <b>more</b></a> <a href='#top'>t</a> <a href='/x/'>x</a>"
        "<a href='//cdn/x'>c</a><a href='https://x'>h</a><a href='ftp://x'>f</a><a href='javascript:void(0)'>j</a>"
        "<a href=''>e</a><a href='   '>s</a><a>none</a><a href='JavaScript:x'></a><a href='mailto:a@b'>m</a>"
        "<a href='caf%C3%A9.html'>caf\u00e9</a><a href='docs/a.html'>again</p>");
    EXPECT_EQ(hits, (std::vector<RelativeLinkHit>{{"docs/a.html", "Read more"},
                                                  {"JavaScript:x", ""},
                                                  {"mailto:a@b", "m"},
                                                  {"caf\u00e9.html", "caf\u00e9"},
                                                  {"docs/a.html", "again"}}));
}

TEST(RelativeLinks, AttributeSpellingsAsTheParserReadsThem) {
    struct Case {
        std::string html;
        std::vector<RelativeLinkHit> hits;
    };
    // The cases follow HTML parsing, not a text search: names ignore case, the first of two href
    // attributes wins, comments and unfinished tags hold no links, and character references are
    // decoded before the test, so &#47;abs counts as absolute. In &#x2Fa the letter a is still a
    // hex digit, which gives U+02FA instead of a slash and makes the link relative.
    for (const Case& c : std::vector<Case>{
             {"<p>no links at all</p>", {}},
             {"<a href=\"/a/\">a</a><a href='#x'>b</a><a href=https://x>c</a><a href>d</a>", {}},
             {"<A HREF = \"rel.html\">Up</A>", {{"rel.html", "Up"}}},
             {"<a\nhref\n=\n'  rel'>x</a>", {{"rel", "x"}}},
             {"<a href=rel.html>bare</a>", {{"rel.html", "bare"}}},
             {"<a href=\"&#47;abs\">ref</a><a href=\"&#114;el\">ref</a>", {{"rel", "ref"}}},
             {"<a title=\"href=/x\" href=\"docs\">t</a>", {{"docs", "t"}}},
             {"<a href=\"/first\" href=\"second\">dup</a>", {}},
             {"<a data-href=\"rel\" href=\"/abs\">d</a>", {}},
             {"<a hrefx=\"rel\">x</a>", {}},
             {"<p>href=rel in text</p><!-- <a href=rel> -->", {}},
             {"<a href=\"ftp://x\">f</a><a href=\"\u00a0/x\">n</a>", {}},
             {"<a href=\"  \">s</a><a href=\"\r\n/x\">n</a>", {}},
             {"<a href=\"a.html\"", {}},
             {"<a href=\"&#x2F;posts&#x2F;\">p</a><a href=\"https:&#x2F;&#x2F;x\">h</a><a href=\"&#35;top\">t</a>", {}},
             {"<a href=\"&#x2Fa\">munch</a><a href=\"&amp;x\">amp</a>", {{"\u02fa", "munch"}, {"&x", "amp"}}},
         }) {
        EXPECT_EQ(page::find_relative_links(c.html), c.hits) << c.html;
    }
}

TEST(RelativeLinks, ReportText) {
    const std::string hint =
        "hint: static export requires absolute href (`/...`). Unresolved `[[...]]` inner links often stay relative "
        "when "
        "title or path suffix matches multiple posts \u2014 use an explicit link such as `[[./faq/]]` or "
        "`[[section/docs/faq/faq]]`.";
    // Without a source or a post template their lines are left out altogether, and an empty link
    // text is printed as "-".
    RelativeLinkReport bare{"/docs/", std::nullopt, "index.html", std::nullopt, {{"a.html", ""}}};
    EXPECT_EQ(bare.format_message(),
              "relative link not allowed on page `/docs/`\ntemplate: `index.html`\n"
              "found 1 relative link(s):\n  - href=`a.html` text=\"-\"\n\n" +
                  hint);
    RelativeLinkReport full{"/docs/a.html", "/docs/a.md", "post.html", "post.html", {{"a.html", "A"}, {"./b", "B c"}}};
    // The error shows the report's text unchanged, so the wording is kept in one place.
    EXPECT_EQ(error::ViewError(error::ViewError::RelativeLinkNotAllowed{full}).display(),
              "relative link not allowed on page `/docs/a.html`\nsource: `/docs/a.md`\ntemplate: `post.html`\n"
              "post_template: `post.html`\nfound 2 relative link(s):\n  - href=`a.html` text=\"A\"\n"
              "  - href=`./b` text=\"B c\"\n\n" +
                  hint);
}

// The typed error has to survive conversion to the general error and added context, since find is
// how a caller tells a missing page from other failures.
TEST(ViewError, TravelsUnderAddedContext) {
    const auto e =
        error::ViewError(error::ViewError::PageNotFound{"template not exist: a.html"}).to_error().context("outer");
    EXPECT_EQ(e.display_chain(), "outer: resource not found: template not exist: a.html");
    ASSERT_TRUE(e.find<error::ViewError>());
    EXPECT_EQ(e.find<error::ViewError>()->as<error::ViewError::PageNotFound>()->detail, "template not exist: a.html");
    EXPECT_EQ(error::ViewError(error::ViewError::JsRenderNotSetup{}).display(), "js render not initialize");
}

class Injection : public ::testing::Test {
protected:
    // Replaces both the site and the project settings, so nothing from an earlier case remains in
    // the engine.
    void with(std::string prefix, std::vector<config::InjectItem> css, std::vector<config::InjectItem> js) {
        site::SiteConfig s;
        s.base_prefix = std::move(prefix);
        engine.replace_site(std::make_shared<const site::SiteConfig>(s));
        config::ProjectConfig p;
        p.inject_css = std::move(css);
        p.inject_js = std::move(js);
        engine.set_project_config(std::move(p));
    }
    // Expected addresses go through the same function as the injected ones, so the tests need not
    // know the value of the t parameter.
    std::string stamp(std::string url) const { return config::InjectItem{url, std::nullopt}.url_with_timestamp(); }
    engine::PublishEngine engine{nullptr, nullptr, std::make_shared<const site::SiteConfig>()};
};

TEST_F(Injection, RulesAndAddresses) {
    const std::string page = "<head></head><body>a</body><body>b</body>";
    struct Case {
        std::string prefix;
        std::vector<config::InjectItem> css, js;
        std::string html;
    };
    for (const Case& c : std::vector<Case>{
             {"",
              {{"css/site.css", "/docs/*"}},
              {},
              "<head><link rel=\"stylesheet\" href=\"/" + stamp("css/site.css") +
                  "\"></link>\n</head><body>a</body><body>b</body>"},
             {"/blog",
              {{"css/site.css", std::nullopt}},
              {},
              "<head><link rel=\"stylesheet\" href=\"/blog/" + stamp("css/site.css") +
                  "\"></link>\n</head><body>a</body><body>b</body>"},
             {"",
              {{"/css/a.css", std::nullopt}, {"https://x/b.css", std::nullopt}},
              {},
              "<head><link rel=\"stylesheet\" href=\"/" + stamp("/css/a.css").substr(1) +
                  "\"></link><link rel=\"stylesheet\" href=\"" + stamp("https://x/b.css") +
                  "\"></link>\n</head><body>a</body><body>b</body>"},
             {"/blog",
              {{"x.css", "/other/*"}},
              {{"//cdn/a.js?v=1", std::nullopt}},
              "<head></head><body>a<script src=\"" + stamp("//cdn/a.js?v=1") +
                  "\"></script>\n</body><body>b<script src=\"" + stamp("//cdn/a.js?v=1") + "\"></script>\n</body>"},
         }) {
        with(c.prefix, c.css, c.js);
        const auto html = inject::inject_assets_process(engine, page, "/docs/a.html");
        ASSERT_TRUE(html) << html.error().message();
        EXPECT_EQ(*html, c.html);
    }
    // An address that already has a query is extended with "&" and not with a second "?".
    EXPECT_NE(stamp("a.js?v=1").find("a.js?v=1&t="), std::string::npos);
}

// A page of many end tags (a note can hold any number): every one gets the tags, in one pass
// (each insertion used to move the rest of the page).
TEST_F(Injection, EveryEndTagOfALongPage) {
    with("", {}, {{"a.js", std::nullopt}});
    constexpr std::size_t n = 200'000;
    // Each replacement contains an end tag itself, so inserted text must not be scanned again.
    const std::string injected = "<script src=\"/" + stamp("a.js") + "\"></script>\n</body>";
    std::string page, want;
    for (std::size_t i = 0; i < n; ++i) {
        page += "x</body>";
        want += "x" + injected;
    }
    const auto html = inject::inject_assets_process(engine, page, "/a.html");
    ASSERT_TRUE(html) << html.error().message();
    // Compared as a boolean so that a mismatch does not print two strings of more than a megabyte.
    EXPECT_TRUE(*html == want);
}

TEST_F(Injection, Failures) {
    // Must run before the helper is called, because that installs a project configuration.
    EXPECT_EQ(inject::inject_assets_process(engine, "<head></head>", "/a.html").error().message(),
              "not found project config");
    // The bracket is never closed, and a pattern that cannot be read fails the call instead of
    // being ignored.
    with("", {{"a.css", "/[a"}}, {});
    EXPECT_FALSE(inject::inject_assets_process(engine, "<head></head>", "/a.html"));
}

TEST_F(Injection, TimeZones) {
    // The default that applies while there is no project configuration.
    EXPECT_EQ(util::engine_timezone(engine)->name(), "Asia/Chongqing");
    for (const auto& [setting, result] : std::initializer_list<std::pair<const char*, const char*>>{
             {"UTC", "UTC"}, {"Europe/Berlin", "Europe/Berlin"}, {"Europe/Berlni", "invalid timezone"}}) {
        config::ProjectConfig p;
        p.config = base::json::Object{{"timezone", setting}};
        engine.set_project_config(std::move(p));
        const auto zone = util::engine_timezone(engine);
        // One column holds either the zone's name or the error message. The misspelt Berlin shows
        // that an unknown name is an error and does not fall back to the default.
        EXPECT_EQ(zone ? zone->name() : zone.error().message(), result) << setting;
    }
}

}  // namespace
}  // namespace vantle_publish_core::render
