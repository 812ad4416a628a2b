#include "vantle_markdown/ast_html.hpp"

#include <gtest/gtest.h>

#include "render_support.hpp"
#include "vantle_markdown/dom.hpp"
#include "vantle_markdown/mark_events.hpp"

namespace vantle_markdown::ast_html {
namespace {

std::string render(std::string_view md, const TagList& exclude = std::nullopt, const TagList& marking = std::nullopt) {
    AstHtmlPrep prep = prepare_ast_html(md, exclude, marking);
    auto events = rewrite_events_for_ast_html(testing::note_events(md), md, prep);
    auto dom = dom_writer::push_html_dom(std::move(events), {}).value();
    apply_ext_attrs_to_dom(prep, dom, prep.private_zone_hits ? &*prep.private_zone_hits : nullptr,
                           prep.private_zone_hits ? std::optional<std::string_view>("vnkn-private-zone") : std::nullopt);
    return fragment_to_html(dom);
}

TEST(AstHtml, GroupsOnTheDom) {
    struct Case {
        const char* markdown;
        const char* html;
    };
    const Case cases[] = {
        {"before {.red}#inner# after", "<p>before <span class=\"red\">inner</span> after</p>\n"},
        {"{.a} text", "<p class=\"a\" data-extra=\"class\">text</p>\n"},
        {"[l](/u){.b}", "<p><a class=\"b\" data-extra=\"class\" href=\"/u\">l</a></p>\n"},
        {"{.q}\n\n> quoted", "<blockquote class=\"q\" data-extra=\"class\">\n<p>quoted</p>\n</blockquote>\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.markdown), c.html) << c.markdown;
}

TEST(AstHtml, ExcludedAndPrivateZones) {
    const char* md = "{#private .x} secret\n\nopen";
    EXPECT_EQ(render(md, std::vector<std::string>{"private"}), "<p>open</p>\n");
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
    EXPECT_EQ(map, (std::map<std::string, std::string>{{"class", "red"},
                                                       {"data-extra", "class,data-tags,style"},
                                                       {"data-tags", "idea"},
                                                       {"style", "color:blue;"}}));
}

TEST(AstHtml, MetaCollected) {
    AstHtmlPrep prep = prepare_ast_html("{.a k=1} x\n\n{.a k=2 #t} y", std::nullopt, std::nullopt);
    MdMeta meta;
    collect_ext_meta(prep, meta);
    EXPECT_EQ(meta.tags, (std::unordered_set<std::string>{"t"}));
    EXPECT_EQ(meta.attrs.size(), 3u);
}

}  // namespace
}  // namespace vantle_markdown::ast_html
