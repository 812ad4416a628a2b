/*
 * Pins down the records that describe a note's links and attributes: when an empty string counts
 * as absent, which field decides whether two links are the same, and which label kind a parser
 * link type yields. Link identity is first tested on LinkMeta alone and then through the sets of
 * MdMeta, where it decides how many entries remain.
 */
#include "vantle_markdown/records.hpp"

#include <gtest/gtest.h>

namespace vantle_markdown {
namespace {

TEST(LinkMeta, EmptyTextsAreAbsent) {
    LinkMeta m("dest", "", "");
    EXPECT_EQ(m.destination(), "dest");
    EXPECT_FALSE(m.title());
    EXPECT_FALSE(m.id());
    LinkMeta with = m.with_id("label");
    EXPECT_EQ(with.id(), "label");
    // The with_ calls follow the constructor's rule, so an empty string clears a field that was
    // set, here the id "label".
    EXPECT_FALSE(with.with_id("").id());
    EXPECT_FALSE(with.with_destination("").destination());
}

// The id decides first, then the destination, then the title, and a later field counts only when
// the earlier ones are absent. The sizes follow: id1 gives 1 entry, x adds one whatever its title,
// and "only" and "other" add two, which makes 4.
TEST(LinkMeta, IdentityInSets) {
    std::unordered_set<LinkMeta, LinkMetaHash> set;
    set.insert(LinkMeta("a", "t", "id1"));
    set.insert(LinkMeta("b", "u", "id1"));  // same id
    EXPECT_EQ(set.size(), 1u);
    set.insert(LinkMeta("x", "one"));
    set.insert(LinkMeta("x", "two"));  // same destination, no ids
    EXPECT_EQ(set.size(), 2u);
    set.insert(LinkMeta("", "only"));
    set.insert(LinkMeta("", "only"));
    set.insert(LinkMeta("", "other"));
    EXPECT_EQ(set.size(), 4u);
    // An id on one side only: told apart, as their hashes are.
    EXPECT_FALSE(LinkMeta("x", "", "id") == LinkMeta("x", ""));
}

TEST(LinkLabel, CreateByLinkKind) {
    using md_parser::LinkType;
    using K = LinkLabel::Kind;
    const std::pair<LinkType, K> cases[] = {
        {LinkType::Inline, K::Inline},
        {LinkType::Reference, K::Reference},
        {LinkType::ReferenceUnknown, K::Reference},
        {LinkType::Shortcut, K::Shortcut},
        {LinkType::ShortcutUnknown, K::Shortcut},
        {LinkType::Collapsed, K::Unlabelled},
        {LinkType::CollapsedUnknown, K::Unlabelled},
        {LinkType::Autolink, K::Unlabelled},
        {LinkType::Email, K::Unlabelled},
        {LinkType::WikiLink, K::Unlabelled},
        {LinkType::WikiLinkWithText, K::Unlabelled},
    };
    for (auto [type, kind] : cases) {
        LinkLabel l = LinkLabel::create(type, "d", "t", "i");
        EXPECT_EQ(l.kind(), kind);
        EXPECT_EQ(l.meta() == nullptr, kind == K::Unlabelled);
    }
    LinkLabel r = LinkLabel::create(LinkType::Reference, "d", "", "lbl");
    EXPECT_EQ(r.meta()->id(), "lbl");
}

TEST(MdMeta, SetsOfAttrsAndLinks) {
    MdMeta meta;
    meta.attrs.insert({".a", std::nullopt});
    meta.attrs.insert({".a", std::nullopt});
    meta.attrs.insert({"k", "1"});
    meta.attrs.insert({"k", "2"});
    EXPECT_EQ(meta.attrs.size(), 3u);
    // The two links to x fold into one because the title is not looked at when a destination is
    // present. The image stays apart from a link with the same label, the two unlabelled links
    // fold, and the footnote is the fourth entry.
    meta.links.insert(MdLink(MdLink::Link{LinkLabel::create(md_parser::LinkType::Inline, "x", "", "")}));
    meta.links.insert(MdLink(MdLink::Link{LinkLabel::create(md_parser::LinkType::Inline, "x", "title", "")}));
    meta.links.insert(MdLink(MdLink::Image{LinkLabel::create(md_parser::LinkType::Inline, "x", "", "")}));
    meta.links.insert(MdLink(MdLink::Link{LinkLabel::unlabelled()}));
    meta.links.insert(MdLink(MdLink::Link{LinkLabel::unlabelled()}));
    meta.links.insert(MdLink(MdLink::FootnoteDefinition{std::make_shared<const LinkMeta>(LinkMeta("", "", "n"))}));
    EXPECT_EQ(meta.links.size(), 4u);
}

}  // namespace
}  // namespace vantle_markdown
