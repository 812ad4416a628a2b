/*
 * Checks how a page's HTML is cut into search records and what each record carries. Small builders
 * produce pages with text of an exact length, and most tests compare the lengths or contents of
 * the resulting records. The limit of 1000 is counted in characters, so the filler uses two-byte
 * characters and `chars` counts them back. Identifiers are absent after extraction, and the tests
 * that need them call `update_id` first.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/utils/utils.hpp"
#include "extract.hpp"
#include "support/temp_dir.hpp"
#include "types.hpp"

namespace {

using vnkp_algolia::extract::extract_content_from_html;
using vnkp_algolia::types::IndexDoc;

// Link and channel are fixed and the site is absent, which the tests below rely on. A failed
// extraction is reported with its error chain and then gives an empty list.
std::vector<IndexDoc> extract(const std::string& html, std::string_view body = ".markdown-body",
                              std::optional<std::string> title = std::nullopt) {
    auto docs = extract_content_from_html("https://x.test/a/", html, body, title, "C", std::nullopt);
    EXPECT_TRUE(docs.has_value()) << (docs ? "" : docs.error().display_chain());
    return docs ? std::move(*docs) : std::vector<IndexDoc>{};
}

std::string page(const std::string& body) { return "<html><head><title>T</title></head><body>" + body + "</body></html>"; }

// `n` characters, each of two bytes, so character and byte counts differ.
std::string text(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "\xc3\xa9";
    return out;
}

std::size_t chars(const std::string& s) {
    std::size_t n = 0;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): of c3 a9 only c3 counts,
    // so the pair is one character.
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::string div(std::size_t n) { return "<div>" + text(n) + "</div>"; }
std::string body(const std::string& inner) { return "<article class=\"markdown-body\">" + inner + "</article>"; }

// The lengths follow from gathering whole pieces up to 1000. In the row of children, 600 + 400
// fill one record, 2 starts the next, the loose text of 5 is skipped, and since 2 + 999 would pass
// the limit the last child stands alone. Of the three body elements, 300 + 500 are joined, and 700
// more would be too many. A longer child is cut into pieces of 1000, and its rest is not joined
// with what follows: 1500 then 20 gives 1000, 500, 20.
TEST(AlgoliaExtract, RecordLengthsOfPages) {
    struct Case {
        std::string name;
        std::string body;
        std::vector<std::size_t> lengths;
    };
    const std::vector<Case> cases = {
        {"below 1000 is one record", body(div(400) + "<!-- c -->" + div(599)), {999}},
        {"no match is one empty record", "<main>" + text(50) + "</main>", {0}},
        {"text only directly in the body gives nothing", body(text(1200)), {}},
        {"a long child is cut after the buffer", body(div(2500)), {1000, 1000, 500}},
        {"children gathered up to 1000", body(div(600) + div(400) + div(2) + text(5) + div(999)), {1000, 2, 999}},
        {"whole body elements gathered below 1000", body(div(300)) + body(div(500)) + body(div(700)), {800, 700}},
        {"a buffer flushed before a long child", body(div(10)) + body(div(1500) + div(20)), {10, 1000, 500, 20}},
        {"exactly 1000 in one child", body(div(1000)), {1000}},
    };
    for (const auto& c : cases) {
        auto docs = extract(page(c.body));
        std::vector<std::size_t> lengths;
        for (const auto& doc : docs) lengths.push_back(chars(doc.content));
        EXPECT_EQ(lengths, c.lengths) << c.name;
        for (std::size_t i = 0; i < docs.size(); ++i) {
            // Positions run from 0 without gaps across the whole page, also where several body
            // elements match.
            EXPECT_EQ(docs[i].chunk_idx, i) << c.name;
            EXPECT_EQ(docs[i].link, "https://x.test/a/") << c.name;
            EXPECT_EQ(docs[i].title, "T") << c.name;
            EXPECT_EQ(docs[i].channel, "C") << c.name;
            EXPECT_EQ(docs[i].site, std::nullopt) << c.name;
            EXPECT_EQ(docs[i].object_id, std::nullopt) << c.name;
        }
    }
}

// Blanks and line breaks are kept. The outer element gives " a b\nc" and the nested one adds its
// "c" once more. The title here comes from the selector "b"; the last check has neither a title
// selector nor a title element and expects an empty title.
TEST(AlgoliaExtract, TextIsJoinedAsItStands) {
    auto docs = extract(page("<div class=\"markdown-body\"> a <b>b</b>\n<div class=\"markdown-body\">c</div></div>"),
                        ".markdown-body", "b");
    ASSERT_EQ(docs.size(), 1u);
    // The nested match is taken again on its own.
    EXPECT_EQ(docs[0].content, " a b\ncc");
    EXPECT_EQ(docs[0].title, "b");
    EXPECT_EQ(extract("<p class=markdown-body>x</p>")[0].title, "");
}

TEST(AlgoliaExtract, InvalidSelectors) {
    // Both selectors are malformed here, and the title's error is the one reported.
    auto title = extract_content_from_html("u", page(""), "[", std::string(")"), std::nullopt, std::nullopt);
    ASSERT_FALSE(title);
    EXPECT_TRUE(title.error().display_chain().starts_with("invalid title_selector: ")) << title.error().display_chain();
    // This is the JSON text that the configuration reader makes of an array of selectors; it is
    // turned down here as a selector.
    auto body = extract_content_from_html("u", page(""), R"([".a",".b"])", std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(body);
    EXPECT_TRUE(body.error().display_chain().starts_with("invalid body_selector: ")) << body.error().display_chain();
}

// 1500 characters give two records. Once content, position and identifier are copied from the
// first, the JSON of both must be equal, which shows that the rest is common to the page. The
// position itself is not in the JSON and acts only through the identifier.
TEST(AlgoliaExtract, RecordsOfOnePageDifferInContentPositionAndId) {
    auto docs = extract(page(body(div(1500))));
    ASSERT_EQ(docs.size(), 2u);
    for (auto& doc : docs) doc.update_id();
    EXPECT_EQ(docs[0].object_id, base::utils::md5("https://x.test/a/-0"));
    EXPECT_EQ(docs[1].object_id, base::utils::md5("https://x.test/a/-1"));
    IndexDoc second = docs[1];
    second.content = docs[0].content;
    second.chunk_idx = docs[0].chunk_idx;
    second.object_id = docs[0].object_id;
    EXPECT_EQ(second.to_json(), docs[0].to_json());
}

TEST(AlgoliaExtract, RecordJsonAndLogText) {
    // The values follow the order of the fields: no channel, site "S", position 3 and no
    // identifier yet, so the JSON has null for "objectID".
    IndexDoc doc{"https://x.test/a/", "T \"q\"", "body\n", std::nullopt, "S", 3, std::nullopt};
    EXPECT_EQ(doc.to_json(),
              R"({"link":"https://x.test/a/","title":"T \"q\"","content":"body\n","channel":null,"site":"S","objectID":null})");
    doc.update_id();
    EXPECT_EQ(doc.object_id, base::utils::md5("https://x.test/a/-3"));
    const std::string logged = doc.debug_text();
    // Only the labels are looked for, with a value just for the position, so the exact layout of
    // the log text stays free.
    for (const char* field : {"link: ", "title: ", "content: ", "channel: ", "site: ", "chunk_idx: 3", "object_id: "})
        EXPECT_NE(logged.find(field), std::string::npos) << field << " in " << logged;
}

TEST(AlgoliaExtract, PageFiles) {
    test_support::TempDir dir;
    const auto good = dir.write("a/index.html", page(body(div(3))));
    // The byte ff cannot occur in UTF-8, so this file exists but cannot be read as text.
    const auto bad = dir.write("b/index.html", "<p>\xff</p>");
    auto docs = vnkp_algolia::extract::extract_content_from_file("u", good.string(), ".markdown-body", std::nullopt,
                                                                 std::nullopt, std::nullopt);
    ASSERT_TRUE(docs);
    EXPECT_EQ(chars((*docs)[0].content), 3u);
    // A file with invalid text and a missing file must give the same message, naming the path.
    for (const auto& path : {bad, dir / "missing.html"}) {
        auto failed = vnkp_algolia::extract::extract_content_from_file("u", path.string(), ".markdown-body",
                                                                       std::nullopt, std::nullopt, std::nullopt);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().message(), "read html: " + path.string());
    }
}

}  // namespace
