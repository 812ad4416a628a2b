/*
 * Checks the parsing of a single wiki link and the extraction of links from Markdown text.
 * Extraction reports each link with its line, column range and a snippet of its line, and passes
 * over fenced blocks and code spans. The tests fix the position arithmetic first, then the rules
 * for which backticks and fences hide a link.
 */
#include <gtest/gtest.h>

#include "vantle_publish_core/outgoing_links.hpp"
#include "vantle_publish_core/wikilink.hpp"

namespace vantle_publish_core {
namespace {

using outgoing_links::OutgoingLinkRef;
using wikilink::WikiLinkParts;

TEST(WikiLink, Parse) {
    struct Case {
        std::string_view in;
        std::optional<WikiLinkParts> out;
    } cases[] = {
        {"[[]]", std::nullopt},
        {"[[   ]]", std::nullopt},
        {"[a]]", std::nullopt},
        {"[[a]", std::nullopt},
        {"[[a]] x", std::nullopt},
        {"  [[ a ]]\n", WikiLinkParts{"a", std::nullopt}},
        {"[[a | Label | more ]]", WikiLinkParts{"a", "Label | more"}},
        {"[[a|  ]]", WikiLinkParts{"a", std::nullopt}},
        {"[[|x]]", WikiLinkParts{"", "x"}},
        {"[[note#Part 2]]", WikiLinkParts{"note#Part 2", std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(wikilink::parse_wikilink(c.in), c.out) << c.in;
}

std::vector<OutgoingLinkRef> links(std::string_view md) {
    return outgoing_links::extract_outgoing_links_from_markdown(md);
}

TEST(OutgoingLinks, PositionsAndSnippets) {
    // Columns start at 1, count characters rather than bytes, and the end is exclusive: the
    // two-byte "é" is column 1, so "[[a]]" covers 3 to 7 and ends at 8. A link without a target is
    // dropped.
    auto found = links("é [[a]] and [[b|B]]\r\n\n  x [[|skip]] [[c]]");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], (OutgoingLinkRef{"a", 1, 3, 8, "é [[a]] and [[b|B]]"}));
    EXPECT_EQ(found[1], (OutgoingLinkRef{"b", 1, 13, 20, "é [[a]] and [[b|B]]"}));
    EXPECT_EQ(found[2], (OutgoingLinkRef{"c", 3, 15, 20, "x [[|skip]] [[c]]"}));

    std::string long_line = std::string(190, 'x') + " [[t]]";
    auto one = links("   " + long_line);
    ASSERT_EQ(one.size(), 1u);
    // The column counts the indentation that the snippet loses: 3 spaces, 190 letters and a space
    // put the link at 195. The snippet stops at 120 characters, so it need not contain its link.
    EXPECT_EQ(one[0].column, 195u);
    EXPECT_EQ(one[0].snippet, std::string(120, 'x'));
}

TEST(OutgoingLinks, ManyLinksAndSpansOnOneLine) {
    auto found = links("[[a]] `[[b]]` [[c]] \xC3\xA9 `x` [[d]] [[]] [[e]");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].raw, "a");
    EXPECT_EQ(found[0].column, 1u);
    EXPECT_EQ(found[1].raw, "c");
    EXPECT_EQ(found[1].column, 15u);
    EXPECT_EQ(found[1].end_column, 20u);
    EXPECT_EQ(found[2].raw, "d");
    EXPECT_EQ(found[2].column, 27u);
    EXPECT_EQ(found[2].snippet, found[0].snippet);
}

TEST(OutgoingLinks, CodeIsSkipped) {
    const char* md =
        "`[[in span]]` [[out]] ``[[x]]`\n"
        "```js\n[[fenced]]\n```\n"
        "[[after]]\n"
        "~~~~\n[[t]]\n~~~\n[[still]]\n~~~~\n"
        "````\n[[four]]\n```\n````\n"
        "``` a`b\n[[not a fence]]\n"
        "    [[indented]]\n";
    std::vector<std::string> raws;
    for (const auto& l : links(md)) raws.push_back(l.raw);
    // The three-tilde line does not close the four-tilde fence, so "still" stays hidden; a
    // backtick after the opening run means the line opens no fence.
    EXPECT_EQ(raws, (std::vector<std::string>{"out", "x", "after", "not a fence", "indented"}));
    EXPECT_TRUE(links("```\n[[never closed]]\n").empty());
    EXPECT_TRUE(links("~~~\n[[a]] [[b]]\n~~~\nplain\n").empty());
    const auto after = links("```\n[[a]]\n```\n\nx\n[[b]]");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0], (OutgoingLinkRef{"b", 6, 1, 6, "[[b]]"}));
}

TEST(OutgoingLinks, BacktickRunsCloseOnlyWithTheirLength) {
    std::string rising;  // unmatched runs of one to 300 backticks
    for (int k = 1; k <= 300; ++k) rising += std::string(static_cast<std::size_t>(k), '`') + " ";
    // An unmatched run is plain text, while a matched one hides what lies between. In the first
    // case the lone backtick has no partner, so "a" counts, but the two double runs enclose "b"
    // and "c". In the last, the run of four inside `rising` pairs with the later one and hides
    // "z".
    const struct {
        std::string md;
        std::vector<std::string> raws;
    } cases[] = {
        {"` [[a]] `` [[b]] ``` [[c]] `` x", {"a"}}, {"``` `` ` [[p]] ` `` [[q]]", {"q"}},
        {"`` [[u]] ` [[v]] `` [[w]] `", {"w"}},     {rising + "[[z]]", {"z"}},
        {rising + "[[z]] ```` [[y]]", {"y"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> raws;
        for (const auto& l : links(c.md)) raws.push_back(l.raw);
        EXPECT_EQ(raws, c.raws) << c.md.substr(0, 40);
    }
    // `rising` is ASCII, so its byte size equals its character count: 45,150 backticks and 300
    // spaces put the link at column 45,451.
    EXPECT_EQ(links(rising + "[[z]]").at(0).column, rising.size() + 1);
}

}  // namespace
}  // namespace vantle_publish_core
