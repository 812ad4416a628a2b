/*
 * Renders short notes holding attribute groups such as {.a #t k=v} into a DOM and compares the
 * serialised HTML. A note passes through planning, event rewriting, DOM writing and the placing of
 * the groups on their elements. The plan made first is read again when the events are rewritten
 * and when the groups are placed, so the order of these steps is fixed. Further tests look at
 * single parts: the attribute map made from one group, the order and size of the plan's lists, and
 * the metadata gathered from the groups.
 */
#include "ast_html.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "mark_events.hpp"
#include "render_support.hpp"
#include "vantle_markdown/dom.hpp"

namespace vantle_markdown::ast_html {
namespace {

// Runs the whole path for one note. Tags in exclude take their block out of the output, tags in
// marking keep it and mark it as a private zone; with neither, groups are just placed on their
// elements.
std::string render(std::string_view md, const TagList& exclude = std::nullopt, const TagList& marking = std::nullopt) {
    AstHtmlPrep prep = prepare_ast_html(md, exclude, marking);
    auto events = rewrite_events_for_ast_html(testing::note_events(md), md, prep);
    // The writer hands back the hosts beside the tree, and the next step needs both to find the
    // element each group belongs to. value() throws if writing failed, which ends the test there.
    auto [dom, hosts] = dom_writer::push_html_dom(std::move(events), {}).value();
    // The pointer to the hits and the zone class are either both given or both empty, as
    // prep.private_zone_hits decides. The pointer leads into prep, so prep has to live until the
    // call returns.
    apply_ext_attrs_to_dom(
        prep, dom, hosts, prep.private_zone_hits ? &*prep.private_zone_hits : nullptr,
        prep.private_zone_hits ? std::optional<std::string_view>("vnkn-private-zone") : std::nullopt);
    return fragment_to_html(dom);
}

TEST(AstHtml, GroupsOnTheDom) {
    struct Case {
        const char* markdown;
        const char* html;
    };
    // A group before #inner# makes a new span and leaves no data-extra. A group on a paragraph or
    // link joins the element that is already there, and data-extra names the attributes the group
    // brought. A group alone in its paragraph, as {.q} is, goes to the block after it and its own
    // paragraph disappears.
    const Case cases[] = {
        {"before {.red}#inner# after", "<p>before <span class=\"red\">inner</span> after</p>\n"},
        {"{.a} text", "<p class=\"a\" data-extra=\"class\">text</p>\n"},
        {"[l](/u){.b}", "<p><a class=\"b\" data-extra=\"class\" href=\"/u\">l</a></p>\n"},
        {"{.q}\n\n> quoted", "<blockquote class=\"q\" data-extra=\"class\">\n<p>quoted</p>\n</blockquote>\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.markdown), c.html) << c.markdown;
}

// Elements the tree has no host for (raw HTML, footnote references, footnote definitions moved
// to the end) leave every group on its own element.
TEST(AstHtml, GroupsReachTheirOwnElement) {
    struct Case {
        const char* markdown;
        const char* html;
    };
    // In the third case the definition stands first in the source but last in the tree. Matching
    // groups to paragraphs by output position would put "in" on Para and "after" on the wrong one
    // too, so each group has to be tied to its own element.
    const Case cases[] = {
        {"<div><p>raw</p></div>\n\n{.lead} Para",
         "<div><p>raw</p></div>\n<p class=\"lead\" data-extra=\"class\">Para</p>\n"},
        {"Ref[^1] and [link](u){.ext}\n\n[^1]: Note",
         "<p>Ref<sup class=\"footnote-reference\"><a href=\"#1\">1</a></sup> and "
         "<a class=\"ext\" data-extra=\"class\" href=\"u\">link</a></p>\n"
         "<hr class=\"footnote-definitions-separator\">\n<div class=\"footnote-definition\" id=\"1\">"
         "<span class=\"footnote-definition-label\">1</span>\n<p>Note</p>\n</div>\n"},
        {"[^n]: {.in} Inside\n\n{.after} Para\n\nRef[^n]",
         "<p class=\"after\" data-extra=\"class\">Para</p>\n<p>Ref<sup class=\"footnote-reference\">"
         "<a href=\"#n\">1</a></sup></p>\n<hr class=\"footnote-definitions-separator\">\n"
         "<div class=\"footnote-definition\" id=\"n\"><span class=\"footnote-definition-label\">1</span>\n"
         "<p class=\"in\" data-extra=\"class\">Inside</p>\n</div>\n"},
        {"<a href=\"/raw\">raw</a> then ![i](i.png){.pic}",
         "<p><a href=\"/raw\">raw</a> then <img alt=\"i\" class=\"pic\" data-extra=\"class\" src=\"i.png\"></p>\n"},
        {"<p>\n\n{.x}\n\n> quoted",
         "<p><blockquote class=\"x\" data-extra=\"class\">\n<p>quoted</p>\n</blockquote>\n</p>"},
        {"---\ntitle: t\n---\n\n{.code}\n```\nx\n```",
         "<pre class=\"code\" data-extra=\"class\"><code>x\n</code></pre>\n"},
        {"<ul><li>raw</li></ul>\n\n{.l}\n\n- a\n\n  {.m}\n\n  - b",
         "<ul><li>raw</li></ul>\n<ul class=\"l\" data-extra=\"class\">\n<li><p>a</p>\n"
         "<ul class=\"m\" data-extra=\"class\">\n<li>b</li>\n</ul>\n</li>\n</ul>\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.markdown), c.html) << c.markdown;
}

TEST(AstHtml, ExcludedAndPrivateZones) {
    const char* md = "{#private .x} secret\n\nopen";
    // Excluding by tag removes the whole paragraph, text included, not only its group.
    EXPECT_EQ(render(md, std::vector<std::string>{"private"}), "<p>open</p>\n");
    // Marking keeps the paragraph and adds the zone class after the group's own, giving "x
    // vnkn-private-zone". The tag is written to data-tags without its #.
    EXPECT_EQ(render(md, std::nullopt, std::vector<std::string>{"private"}),
              "<p class=\"x vnkn-private-zone\" data-extra=\"class,data-tags\" data-tags=\"private\">secret</p>\n"
              "<p>open</p>\n");
}

TEST(AstHtml, HtmlMap) {
    md_ast::ext_attrs::ExtAttrs ext;
    ext.tags = {"idea"};
    ext.classes = {"red"};
    ext.attrs = {{"style", "color:blue;"}};
    auto map = ext_attrs_to_html_map(ext);
    // The names in data-extra are sorted and joined with commas, whatever part of the group they
    // came from: class from the classes, data-tags from the tags, style from the attributes.
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"class", "red"},
                                                       {"data-extra", "class,data-tags,style"},
                                                       {"data-tags", "idea"},
                                                       {"style", "color:blue;"}}));
}

// A group with only class and tag lists: data-extra names the lists there are.
TEST(AstHtml, HtmlMapOfListsAlone) {
    md_ast::ext_attrs::ExtAttrs ext;
    // An empty group gives an empty map, with no data-extra holding an empty value.
    EXPECT_TRUE(ext_attrs_to_html_map(ext).empty());
    ext.classes = {"a", "b"};
    EXPECT_EQ(ext_attrs_to_html_map(ext),
              (std::map<std::string, std::string>{{"class", "a b"}, {"data-extra", "class"}}));
    ext.tags = {"t"};
    EXPECT_EQ(
        ext_attrs_to_html_map(ext),
        (std::map<std::string, std::string>{{"class", "a b"}, {"data-extra", "class,data-tags"}, {"data-tags", "t"}}));
    // A list without entries leaves both its attribute and its name in data-extra out. That
    // differs from a list of empty words, which the next test shows to count as present.
    ext.classes.clear();
    EXPECT_EQ(ext_attrs_to_html_map(ext),
              (std::map<std::string, std::string>{{"data-extra", "data-tags"}, {"data-tags", "t"}}));
}

// Empty words at the start of a list leave no space in the joined list.
TEST(AstHtml, HtmlMapOfListsOpeningWithEmptyWords) {
    md_ast::ext_attrs::ExtAttrs ext;
    // The two leading empty words add nothing, but the one between "a" and "b" still brings its
    // own separator, hence the two spaces in "a  b".
    ext.tags = {"", "", "a", "", "b"};
    EXPECT_EQ(ext_attrs_to_html_map(ext),
              (std::map<std::string, std::string>{{"data-extra", "data-tags"}, {"data-tags", "a  b"}}));
    // Two empty words join to an empty string, yet the list has entries, so class appears with an
    // empty value and is named in data-extra.
    ext.classes = {"", ""};
    ext.attrs = {{"k", "1"}};
    EXPECT_EQ(ext_attrs_to_html_map(ext),
              (std::map<std::string, std::string>{
                  {"class", ""}, {"data-extra", "class,data-tags,k"}, {"data-tags", "a  b"}, {"k", "1"}}));
}

// An attribute named as a list wins over it.
TEST(AstHtml, HtmlMapAttributeOverList) {
    md_ast::ext_attrs::ExtAttrs ext;
    ext.classes = {"c"};
    ext.tags = {"t"};
    // The explicit class "x" replaces the "c" of the class list instead of joining it, and
    // data-extra names class once although it has two sources.
    ext.attrs = {{"a", "1"}, {"class", "x"}, {"z", "2"}};
    EXPECT_EQ(ext_attrs_to_html_map(ext),
              (std::map<std::string, std::string>{
                  {"a", "1"}, {"class", "x"}, {"data-extra", "a,class,data-tags,z"}, {"data-tags", "t"}, {"z", "2"}}));
}

// A group with more attributes than HtmlAttrs keeps in its own room, one of them data-extra.
TEST(AstHtml, HtmlMapOfManyAttributes) {
    md_ast::ext_attrs::ExtAttrs ext;
    ext.tags = {"a", "b"};
    ext.classes = {"c"};
    // The group's own data-extra adds its name to the list, but its value "x" is lost, because the
    // computed list is written under that key. It is given last here and still comes out in sorted
    // place, between class and data-tags.
    ext.attrs = {{"k1", "1"}, {"k2", "2"}, {"k3", "3"}, {"k4", "4"}, {"k5", "5"}, {"k6", "6"}, {"data-extra", "x"}};
    auto map = ext_attrs_to_html_map(ext);
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"class", "c"},
                                                       {"data-extra", "class,data-extra,data-tags,k1,k2,k3,k4,k5,k6"},
                                                       {"data-tags", "a b"},
                                                       {"k1", "1"},
                                                       {"k2", "2"},
                                                       {"k3", "3"},
                                                       {"k4", "4"},
                                                       {"k5", "5"},
                                                       {"k6", "6"}}));
}

// Groups on paragraphs and links and inline sections, several times over: the plan's lists come out sorted
// however the groups were found.
TEST(AstHtml, PlanListsSorted) {
    std::string md;
    for (int i = 0; i < 12; ++i) {
        // Every round holds five groups: one on the heading, one on the paragraph, two on links
        // and one on an inline section.
        md += "## H" + std::to_string(i) + " {.h}\n\n{.p} para [l](/u){.l} and {.s}#span# [m](/v){.m}\n\n";
    }
    const AstHtmlPrep prep = prepare_ast_html(md, std::nullopt, std::nullopt);
    // Orders by start and then by end, so that equal ranges end up side by side.
    auto range_less = [](Range a, Range b) { return a.start != b.start ? a.start < b.start : a.end < b.end; };
    // Twelve rounds with three cuts each give 36.
    EXPECT_EQ(prep.cut_ranges.size(), 12u * 3);
    EXPECT_TRUE(std::is_sorted(prep.cut_ranges.begin(), prep.cut_ranges.end(), range_less));
    // In a sorted list equal ranges are neighbours, so finding no equal pair proves that no range
    // is listed twice.
    EXPECT_EQ(std::adjacent_find(prep.cut_ranges.begin(), prep.cut_ranges.end()), prep.cut_ranges.end());
    // One span plan for each round's {.s}#span#.
    EXPECT_EQ(prep.span_plans.size(), 12u);
    // The paragraph and the two links of a round make three host groups. The heading's group is
    // not among them: the heading below gets its class without any data-extra.
    EXPECT_EQ(prep.host_groups.size(), 12u * 3);
    // Groups that start at the same place are ordered by kind.
    EXPECT_TRUE(
        std::is_sorted(prep.host_groups.begin(), prep.host_groups.end(), [](const HostGroup& a, const HostGroup& b) {
            return a.start != b.start ? a.start < b.start : a.kind < b.kind;
        }));
    EXPECT_EQ(render("## H {.h}\n\n{.p} a [l](/u){.l}"),
              "<h2 class=\"h\">H</h2>\n"
              "<p class=\"p\" data-extra=\"class\">a <a class=\"l\" data-extra=\"class\" href=\"/u\">l</a></p>\n");
}

TEST(AstHtml, MetaCollected) {
    AstHtmlPrep prep = prepare_ast_html("{.a k=1} x\n\n{.a k=2 #t} y", std::nullopt, std::nullopt);
    MdMeta meta;
    // Both groups feed the same MdMeta. Between them they write .a twice and k with two values,
    // and attrs ends up with three entries; the tag is kept apart in tags, without its #.
    collect_ext_meta(prep, meta);
    EXPECT_EQ(meta.tags, (std::unordered_set<std::string>{"t"}));
    EXPECT_EQ(meta.attrs.size(), 3u);
}

}  // namespace
}  // namespace vantle_markdown::ast_html
