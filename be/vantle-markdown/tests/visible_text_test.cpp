/*
 * Checks the plain text extracted from a note and the segments that tie stretches of it back to
 * source bytes. Extraction produces both together, and map_text_hit then uses the segments to turn
 * a range of visible text into a source range. The cases centre on segment order, on separators
 * that belong to no segment, and on text whose length differs from its source.
 */
#include "vantle_markdown/visible_text.hpp"

#include <gtest/gtest.h>

namespace vantle_markdown::visible_text {
namespace {

std::string_view source_of(std::string_view md, const VisibleSegment& s) {
    return md.substr(s.source_start, s.source_end - s.source_start);
}

TEST(VisibleText, VisibleTextOfNotes) {
    struct Case {
        std::string_view markdown;
        std::string_view text;
        std::vector<VisibleKind> kinds;
    };
    using K = VisibleKind;
    // A line break inside a paragraph is a Text segment of its own, so a, b and c give five, while
    // the newline between two blocks belongs to none. Link and image destinations come before
    // their labels. Math and raw HTML tags leave no text, which is why two blanks meet before h.
    const Case cases[] = {
        {"a\n\nb\n", "a\nb", {K::Text, K::Text}},
        {"para\n```\ncode\n```\n", "paracode\n", {K::Text, K::Code}},
        {"see [docs](x.org/a) now\n", "see x.org/adocs now", {K::Text, K::LinkUrl, K::Text, K::Text}},
        {"![pic](img/p.png)\n", "img/p.pngpic", {K::ImgPath, K::Text}},
        {"---\ntitle: x\n---\nbody\n", "title: x\nbody", {K::Meta, K::Text}},
        {"a\nb  \nc\n", "a b\nc", {K::Text, K::Text, K::Text, K::Text, K::Text}},
        {"`x` and $m$ <b>h</b>\n", "x and  h", {K::Code, K::Text, K::Text, K::Text}},
        {"# T\n\n- a\n- b\n\n> q\n", "T\na\nb\nq", {K::Text, K::Text, K::Text, K::Text}},
        {"| a | b |\n|---|---|\n| 1 | 2 |\n", "a\nb\n1\n2", {K::Text, K::Text, K::Text, K::Text}},
        {"", "", {}},
        {"    indented\n\nafter\n", "indented\nafter", {K::Code, K::Text}},
    };
    for (const auto& c : cases) {
        VisibleDocument doc = extract_visible_document(c.markdown);
        EXPECT_EQ(doc.text, c.text) << c.markdown;
        std::vector<K> kinds;
        for (const auto& s : doc.segments) kinds.push_back(s.kind);
        EXPECT_EQ(kinds, c.kinds) << c.markdown;
        // Segments must come in order and must not overlap, but gaps are allowed because
        // separators lie between them.
        std::size_t last_end = 0;
        for (const auto& s : doc.segments) {
            EXPECT_LE(last_end, s.visible_start) << c.markdown;
            EXPECT_LE(s.visible_end, doc.text.size()) << c.markdown;
            EXPECT_LE(s.source_start, s.source_end) << c.markdown;
            EXPECT_LE(s.source_end, c.markdown.size()) << c.markdown;
            last_end = s.visible_end;
        }
    }
}

TEST(VisibleText, LinkSegmentsCarryTheLinkRange) {
    const std::string md = "see [docs](x.org/a) now\n";
    VisibleDocument doc = extract_visible_document(md);
    ASSERT_EQ(doc.segments.size(), 4u);
    // The destination precedes the label, so index 1 is the URL and index 2 is docs. The URL
    // segment holds the range of the whole link, and the label holds none.
    const VisibleSegment& url = doc.segments[1];
    EXPECT_EQ(doc.text.substr(url.visible_start, url.visible_end - url.visible_start), "x.org/a");
    ASSERT_TRUE(url.link_start && url.link_end);
    EXPECT_EQ(md.substr(*url.link_start, *url.link_end - *url.link_start), "[docs](x.org/a)");
    EXPECT_FALSE(doc.segments[2].link_start);
}

// Without a destination there is no ImgPath segment to hold the image's range, so in a note with
// nothing else the segment of the alt text takes it.
TEST(VisibleText, ImageWithoutDestinationLendsItsRange) {
    const std::string md = "![alt]()\n";
    VisibleDocument doc = extract_visible_document(md);
    EXPECT_EQ(doc.text, "alt");
    ASSERT_EQ(doc.segments.size(), 1u);
    ASSERT_TRUE(doc.segments[0].link_start);
    EXPECT_EQ(md.substr(*doc.segments[0].link_start, *doc.segments[0].link_end - *doc.segments[0].link_start),
              "![alt]()");

    const std::string after = "text\n\n![alt]()\n";
    doc = extract_visible_document(after);
    ASSERT_EQ(doc.segments.size(), 2u);
    EXPECT_TRUE(doc.segments[0].link_start);
    EXPECT_FALSE(doc.segments[1].link_start);
}

TEST(VisibleText, HitMapping) {
    const std::string md = "ab\n\nc &amp; d\n";
    VisibleDocument doc = extract_visible_document(md);
    ASSERT_EQ(doc.text, "ab\nc & d");
    // Inside a verbatim segment: one to one.
    auto hit = map_text_hit(doc, 0, 2);
    ASSERT_TRUE(hit);
    EXPECT_EQ(md.substr(hit->source_start, hit->source_end - hit->source_start), "ab");
    EXPECT_EQ(hit->kind, VisibleKind::Text);
    // Starting in the separator after a verbatim segment: its source end.
    hit = map_text_hit(doc, 2, 3);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->source_start, 2u);
    // The entity: visible and source lengths differ, so its source start, one byte long.
    std::size_t amp = doc.text.find('&');
    // The ampersand is visible byte 5 and source byte 6, where the entity takes five bytes. An
    // offset inside it cannot be carried over one to one, so the hit maps to 6 up to 7.
    hit = map_text_hit(doc, amp, amp + 1);
    ASSERT_TRUE(hit);
    EXPECT_EQ(md.substr(hit->source_start, 1), "&");
    EXPECT_EQ(hit->source_end, hit->source_start + 1);
    // Reversed or empty hits map to nothing.
    EXPECT_FALSE(map_text_hit(doc, 3, 3));
    EXPECT_FALSE(map_text_hit(doc, 4, 2));
}

TEST(VisibleText, EmptyAndIdentityDocuments) {
    VisibleDocument empty = extract_visible_document("");
    EXPECT_TRUE(empty.text.empty());
    EXPECT_TRUE(empty.segments.empty());
    EXPECT_FALSE(map_text_hit(empty, 0, 1));
    // An empty input yields no segment at all, not one of length zero, so a hit has nothing to map
    // to.
    EXPECT_TRUE(visible_document_identity("").segments.empty());

    VisibleDocument id = visible_document_identity("plain text");
    ASSERT_EQ(id.segments.size(), 1u);
    // One segment covers all 10 bytes in both ranges, so a hit keeps its offsets, 6 to 10 below.
    EXPECT_EQ(id.segments[0], (VisibleSegment{std::nullopt, std::nullopt, 0, 10, 0, 10, VisibleKind::Text}));
    auto hit = map_text_hit(id, 6, 10);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->source_start, 6u);
    EXPECT_EQ(hit->source_end, 10u);
    EXPECT_EQ(kind_name(VisibleKind::ImgPath), "img-path");
}

TEST(VisibleText, SegmentsPointAtTheirSource) {
    const std::string md = "Hello *world*\n\n```js\nlet x;\n```\n";
    VisibleDocument doc = extract_visible_document(md);
    for (const auto& s : doc.segments) {
        // Segments that are not verbatim, such as a decoded entity, can differ from their source
        // in bytes and length, so comparing them would fail without a real error.
        if (!s.verbatim()) continue;
        EXPECT_EQ(doc.text.substr(s.visible_start, s.visible_end - s.visible_start), source_of(md, s));
    }
}

}  // namespace
}  // namespace vantle_markdown::visible_text
