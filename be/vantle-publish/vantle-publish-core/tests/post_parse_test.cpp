/*
 * Feeds Markdown notes to the post parser and checks the item it builds: identity, slug, dates,
 * tags, title, summary, resources, links and errors. Two helpers do the set-up, one filling in the
 * defaults a caller would supply and one parsing and unwrapping the result. Many cases turn on
 * which front matter keys are used up and which stay in the leftover meta. The last test compares
 * the parser with a direct scan of the same text, since the two must agree.
 */
#include <gtest/gtest.h>

#include "base/time/time.hpp"
#include "base/utils/utils.hpp"
#include "vantle_publish_core/md_utils.hpp"
#include "vantle_publish_core/post_parse.hpp"

namespace vantle_publish_core::post_parse {
namespace {

using base::json::Object;
using base::json::Value;
using content_resources::ContentResourceKind;
using content_resources::ContentResourceRef;
using content_resources::ContentResourceVia;

// The defaults are four different numbers, so a test can tell which one ended up in which field of
// the post.
MarkdownPostInput input(std::string source, std::string path = "/blog/My Post.md", std::string title = "My Post") {
    MarkdownPostInput in;
    in.source = std::move(source);
    in.logical_path = std::move(path);
    in.default_title = std::move(title);
    in.default_created_at = 111;
    in.default_updated_at = 222;
    in.content_mtime_ns = 333;
    in.content_size = 444;
    in.time_zone = base::time::Zone::named("Asia/Shanghai").value();
    return in;
}

// A parse error is recorded as a failure and an empty post is returned, so the rest of the test
// still runs. Tests that expect an error call the parser directly.
domain::PostItem parse(std::string source, std::string path = "/blog/My Post.md", std::string title = "My Post") {
    auto post = parse_markdown_post(input(std::move(source), std::move(path), std::move(title)));
    EXPECT_TRUE(post.has_value()) << (post ? "" : post.error().display_chain());
    return post ? *post : domain::PostItem{};
}

// Post ids are the first 12 characters of a SHA-256 text, taken over the front matter id or,
// without a usable one, over the logical path.
std::string id12(std::string_view text) { return base::utils::sha256(text).substr(0, 12); }

TEST(PostParse, NoteWithoutFrontMatter) {
    auto post = parse("Just text.\n");
    EXPECT_EQ(post.id, id12("/blog/My Post.md"));
    EXPECT_EQ(post.slug, "my-post");
    EXPECT_EQ(post.dir, "/blog/");
    EXPECT_EQ(post.title, "My Post");
    EXPECT_TRUE(post.meta.empty());
    EXPECT_EQ(post.created_at, 111);
    EXPECT_EQ(post.updated_at, 222);
    EXPECT_EQ(post.content_mtime_ns, 333);
    EXPECT_EQ(post.content_size, 444);
    EXPECT_EQ(post.summary, "Just text.");
    EXPECT_FALSE(post.template_);
}

// An id may be text or a number such as 42, even an empty text, but -5 is refused: it stays in
// meta and the path is hashed instead. A text slug is trimmed and otherwise kept, while a numeric
// one gives way to the title. _Index.md gets "index" whatever its slug says, and a title with no
// usable letters falls back to 8 characters of the id. Values of the wrong type, such as a weight
// of 3.5, stay in meta.
TEST(PostParse, IdsSlugsAndLeftOverMeta) {
    struct Case {
        std::string front;
        std::string path;
        std::string id;
        std::string slug;
        Object meta;
    } cases[] = {
        {"id: abc", "/x.md", id12("abc"), "my-post", {}},
        {"id: 42", "/x.md", id12("42"), "my-post", {}},
        {"id: ''", "/x.md", id12(""), "my-post", {}},
        {"id: -5", "/x.md", id12("/x.md"), "my-post", {{"id", Value(-5)}}},
        {"title: Hello World", "/x.md", id12("/x.md"), "hello-world", {}},
        {"title: Hello World\nslug: '  Custom Slug '", "/x.md", id12("/x.md"), "Custom Slug", {}},
        {"title: Hello World\nslug: 12", "/x.md", id12("/x.md"), "hello-world", {}},
        {"slug: keep\ntitle: T", "/docs/_Index.md", id12("/docs/_Index.md"), "index", {}},
        {"title: Docs Home", "/docs/index.md", id12("/docs/index.md"), "docs-home", {}},
        {"title: '★★★'", "/s.md", id12("/s.md"), id12("/s.md").substr(0, 8), {}},
        {"weight: 3.5\ndraft: 'yes'\ntags: one\nother: [1]",
         "/x.md",
         id12("/x.md"),
         "my-post",
         {{"weight", Value(3.5)}, {"draft", Value("yes")}, {"other", Value::array({1})}}},
        {"template: '  '\npermalink: /p",
         "/x.md",
         id12("/x.md"),
         "my-post",
         {{"template", Value("  ")}, {"permalink", Value("/p")}}},
    };
    for (const auto& c : cases) {
        auto post = parse("---\n" + c.front + "\n---\nbody\n", c.path);
        EXPECT_EQ(post.id, c.id) << c.front;
        EXPECT_EQ(post.slug, c.slug) << c.front;
        EXPECT_EQ(post.meta, c.meta) << c.front;
    }
}

// Tags come out trimmed and sorted, with the slash written as two underscores, so a/b becomes
// a__b. Title keeps its blanks but template loses them.
TEST(PostParse, ConsumedKeys) {
    auto post = parse(
        "---\ntitle: '  T '\nsummary: S\ndraft: true\nweight: -3\ntemplate: ' page.html '\n"
        "tags: [a/b, ' c ', a]\n---\nBody\n");
    EXPECT_EQ(post.title, "  T ");
    EXPECT_EQ(post.summary, "S");
    EXPECT_TRUE(post.draft);
    EXPECT_EQ(post.weight, -3);
    EXPECT_EQ(post.template_, "page.html");
    EXPECT_EQ(post.tags, (std::vector<std::string>{"a", "a__b", "c"}));
    EXPECT_TRUE(post.meta.empty());
    // One entry that is not text discards the whole list, the good tag included.
    EXPECT_TRUE(parse("---\ntags: [a, 1]\n---\n").tags.empty());
}

TEST(PostParse, DatesWithZones) {
    // 2024-03-01 10:00 in Shanghai (+08:00).
    constexpr std::int64_t march_first = 1709258400;
    // `created` wins over `date`, the blank `created_at` is passed over, and the three keys are
    // all removed from meta. The time has no zone, so the input's zone applies: 10:00 in Shanghai
    // is 02:00 UTC. With no update key, the updated time follows the created one.
    auto post = parse("---\ncreated: 2024-03-01 10:00\ndate: 2020-01-01\ncreated_at: ''\nkeep: 1\n---\n");
    EXPECT_EQ(post.created_at, march_first);
    EXPECT_EQ(post.updated_at, march_first);
    EXPECT_EQ(post.meta, (Object{{"keep", Value(1)}}));

    // An offset in the text overrides the input's zone: midnight at +01:00 on 2 March is 23:00 UTC
    // on 1 March.
    auto offset = parse("---\ndate: 2024-03-01T10:00:00Z\nupdated: 2024-03-02T00:00:00+01:00\n---\n");
    EXPECT_EQ(offset.created_at, 1709287200);
    EXPECT_EQ(offset.updated_at, 1709334000);

    // An unreadable `created_at` does not fall through to `date`. Both times keep the input's
    // defaults, and both keys stay in meta.
    auto bad = parse("---\ncreated_at: not a date\ndate: 2020-01-01\n---\n");
    EXPECT_EQ(bad.created_at, 111);
    EXPECT_EQ(bad.updated_at, 222);
    EXPECT_EQ(bad.meta.size(), 2u);
}

// The heading must be the sole one of level 1 and come before other content; a thematic break may
// precede it, but a comment, text or lower heading may not. Its first line alone is used, so
// "world" is dropped from the last case.
TEST(PostParse, TitleFromSoleFirstHeading) {
    struct Case {
        std::string source;
        std::string title;
    } cases[] = {
        {"---\ntitle: FM\n---\n# Title\n\ntext\n", "Title"},
        {"---\n---\n# Title\n", "Title"},
        {"***\n\n# Title\n", "Title"},
        {"# A\n\n# B\n", "My Post"},
        {"text\n\n# A\n", "My Post"},
        {"<!-- c -->\n\n# A\n", "My Post"},
        {"## Two\n\n# A\n", "My Post"},
        {"# Hello *big*\n  world\n", "Hello big"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.source).title, c.title) << c.source;
    // The heading replaces the shown title, while the slug still comes from the front matter
    // title, so the URL does not move with the heading.
    auto fm = parse("---\ntitle: Front Title\n---\n# Shown\n");
    EXPECT_EQ(fm.title, "Shown");
    EXPECT_EQ(fm.slug, "front-title");
}

// Paragraph and list text is joined and cut at 100 characters. Headings, code, tables and private
// blocks are left out, which is why the second case keeps the blank before "text". Blocks are
// parted by a space but list items are not, hence "onetwo".
TEST(PostParse, Summaries) {
    struct Case {
        std::string source;
        std::string summary;
    } cases[] = {
        {"Hello *world*\n\nSecond\n", "Hello world Second"},
        {"# Head\n\n`code` text\n\n```\nblock\n```\n\n| a | b |\n|---|---|\n| c | d |\n", " text"},
        {std::string(150, 'y') + "\n", std::string(100, 'y')},
        {"{#private}\nOpen\n\nVisible\n", "Visible"},
        {"- one\n- two\n", "onetwo"},
        {"line one\nline two\n", "line one line two"},
        {"[link text](a.html) and ![alt](i.png)\n", "link text and alt"},
        {"&amp; é\n", "&amp; é"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.source).summary, c.summary) << c.source;
    std::string multibyte(120, 'x');
    // Puts a two-byte letter first, making 120 characters in 121 bytes. The result holds 100
    // characters in 101 bytes, so the limit counts characters and cannot split one.
    multibyte.replace(0, 1, "é");
    auto post = parse(multibyte + "\n");
    EXPECT_EQ(post.summary, "é" + std::string(99, 'x'));
}

TEST(PostParse, NonStringSummaryFallsBack) {
    auto post = parse("---\nsummary: [1]\n---\nBody text\n");
    EXPECT_EQ(post.summary, "Body text");
    EXPECT_EQ(post.meta, (Object{{"summary", Value::array({1})}}));
}

TEST(PostParse, Resources) {
    // The second pics/a.png is dropped as a repeat, the wiki link and the .html page are not
    // resources, and the private image is skipped. A link takes its title when it has no text, as
    // v.mp4 does, and a $media reference inside a code block counts too.
    auto post = parse(
        "![Alt  ](pics/a.png \"T\") [again](pics/a.png) [[wiki.png]] [page](p.html)\n\n"
        "[Doc](files/d.pdf) [](v.mp4 \"VT\")\n\n"
        "```\n{\"src\": \"$media:clip.mp3\"}\n```\n\n"
        "# ![h](head.svg)\n\n"
        "{#private}\nSecret ![s](secret.png)\n");
    using V = ContentResourceVia;
    using K = ContentResourceKind;
    std::vector<ContentResourceRef> want{
        {K::Image, "pics/a.png", V::Image, "Alt", "T"}, {K::Other, "files/d.pdf", V::Link, {}, "Doc"},
        {K::Video, "v.mp4", V::Link, {}, "VT"},         {K::Audio, "clip.mp3", V::Link, {}, {}},
        {K::Image, "head.svg", V::Image, "h", {}},
    };
    EXPECT_EQ(post.content_resources, want);
}

// A link or image inside another takes its part of the outer one's text; deep nests are read
// in one walk (each level used to walk everything below it).
TEST(PostParse, NestedLinksAndImagesTakeTheirOwnText) {
    using V = ContentResourceVia;
    using K = ContentResourceKind;
    auto post = parse("![outer\n![mid ![in](c.png) tail](b.png)](a.png)\n\n[h ![x](h.png)\nk](h.pdf)\n\n"
                      "# [t ![y](y.png)](t.pdf)\n");
    // The outer resource is listed before those inside it, and a line break in the text becomes
    // one space.
    std::vector<ContentResourceRef> want{
        {K::Image, "a.png", V::Image, "outer mid in tail", {}}, {K::Image, "b.png", V::Image, "mid in tail", {}},
        {K::Image, "c.png", V::Image, "in", {}},                {K::Other, "h.pdf", V::Link, {}, "h x k"},
        {K::Image, "h.png", V::Image, "x", {}},                 {K::Other, "t.pdf", V::Link, {}, "t y"},
        {K::Image, "y.png", V::Image, "y", {}},
    };
    EXPECT_EQ(post.content_resources, want);

    constexpr std::size_t depth = 100'000;
    std::string deep;
    for (std::size_t i = 0; i < depth; ++i) deep += "![";
    deep += "a";
    // The first bracket closed is the innermost, so counting down gives the outermost image x0 and
    // makes entry i of the result x followed by i.
    for (std::size_t i = depth; i-- > 0;) deep += "](x" + std::to_string(i) + ".png)";
    auto nested = parse(deep);
    ASSERT_EQ(nested.content_resources.size(), depth);
    // Checks ten entries spread over the nest, one in every 10,000, since the size has already
    // been compared.
    for (std::size_t i = 0; i < depth; i += depth / 10) {
        EXPECT_EQ(nested.content_resources[i].src, "x" + std::to_string(i) + ".png");
        EXPECT_EQ(nested.content_resources[i].alt, "a");
    }
}

TEST(PostParse, LinksAndVocabularyReadTheWholeNote) {
    auto post = parse("---\ntitle: x\n---\nSee [[a]] `[[b]]`\n\n{#private .note}\nHidden [[c]]\n");
    ASSERT_EQ(post.outgoing_links.size(), 2u);
    EXPECT_EQ(post.outgoing_links[0].raw, "a");
    EXPECT_EQ(post.outgoing_links[0].line, 4u);
    EXPECT_EQ(post.outgoing_links[1].line, 7u);
    EXPECT_EQ(post.outgoing_links[1].raw, "c");
    EXPECT_EQ(post.attrs_lex.tags, std::vector<std::string>{"private"});
    EXPECT_EQ(post.attrs_lex.classes, std::vector<std::string>{"note"});
}

TEST(PostParse, BadFrontMatter) {
    auto list = parse_markdown_post(input("---\n- a\n- b\n---\nx\n"));
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().display_chain(),
              "parse doc mete content failed: - a\n- b\n: invalid type: sequence, expected a map");
    auto broken = parse_markdown_post(input("---\na: [1\n---\n"));
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().message().starts_with("parse doc mete content failed: a: [1"))
        << broken.error().message();
    EXPECT_FALSE(broken.error().causes().empty());
    // The error quotes the front matter but cuts it, so 100 characters appear as 64.
    std::string long_front(100, 'z');
    auto cut = parse_markdown_post(input("---\n" + long_front + "\n---\n"));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message(), "parse doc mete content failed: " + std::string(64, 'z'));
    // An empty front matter block is valid and acts as if there were none.
    auto empty = parse("---\n---\nbody\n");
    EXPECT_TRUE(empty.meta.empty());
    EXPECT_EQ(empty.id, id12("/blog/My Post.md"));
}

TEST(PostParse, ScanAgreesWithSeparateParse) {
    const std::string note = "# T\n\nText ![i](x.png) {#private}\n\nMore [f](f.zip)\n";
    // The last argument names the tags whose blocks are skipped. Passing "private" is what makes
    // the scan match the parser; with no tags, as further down, both x.png and f.zip are found.
    auto scan = md_utils::scan_markdown_ast(note, {}, {"private"});
    auto post = parse(note);
    EXPECT_EQ(scan.summary.value_or(""), post.summary);
    EXPECT_EQ(scan.resources, post.content_resources);
    EXPECT_EQ(scan.sole_h1_title, "T");
    auto unpruned = md_utils::scan_markdown_ast(note, {}, {});
    EXPECT_EQ(unpruned.resources.size(), 2u);
}

}  // namespace
}  // namespace vantle_publish_core::post_parse
