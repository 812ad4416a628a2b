// A note renders the same whether the syntax tree of its attribute groups is made or skipped:
// the render makes it only where its events show a place for a group.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "group_signs.hpp"
#include "md_ast/ast.hpp"
#include "md_parser/parser.hpp"
#include "md_parser/testing/example_file.hpp"
#include "render_support.hpp"
#include "support/build_paths.hpp"
#include "vantle_markdown/parser_options.hpp"
#include "vantle_markdown/render.hpp"

namespace vantle_markdown {
namespace {

bool shows_group(const std::string& md) {
    md_parser::Parser parser(md, note_extension_options());
    GroupSigns signs{BracedText(md)};
    bool shown = false;
    while (md_parser::Event* e = parser.next_event()) shown = signs.shows_group(*e) || shown;
    return shown;
}

TEST(GroupSigns, PlacesWhereAGroupMayStand) {
    struct Case {
        const char* md;
        bool shown;
    };
    const Case cases[] = {
        {"a { b } c\n", false},
        {"`{.x}` and {}\n", false},
        {"```\n{.x}\n```\n\n<div>{.y}</div>\n", false},
        {"a [l](/u) { b\n", true},
        {"a [l](/u)\u3000{.x}\n", true},
        {"![i](i.png){w=1}\n", true},
        {"[l](/u){}\n", false},
        {"{.lead} para\n", true},
        {"# {.x} Heading\n", true},
        {"> - {.q}\n>\n>   loose\n", true},
        {"para {.x} later\n", false},
        {"{.x}#section# here\n", true},
        {"code `}#` and { brace\n", true},
    };
    for (const Case& c : cases) EXPECT_EQ(shows_group(c.md), c.shown) << c.md;
}

TEST(GroupSigns, NotesThatLookLikeNotesWithGroups) {
    struct Case {
        const char* md;
        bool likely;
    };
    const Case cases[] = {
        {"a [l](/u){.x}\n", true},
        {"![i](i.png) {w=1}\n", true},
        {"<https://a.b>{#id}\n", true},
        {"{.lead} para\n", true},
        {"text\n  > - 1. {.q} item\n", true},
        {"{.x}#section# here\n", true},
        {"a { b } c\n", false},
        {"```js\nif (a) {\n  f({ x: 1 });\n}\n```\n", false},
        {"para {.x} later\n", false},
        {"[l](/u){ .spaced }\n", false},
        {"end {", false},
    };
    for (const Case& c : cases) EXPECT_EQ(GroupSigns::likely_in(BracedText(c.md)), c.likely) << c.md;
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every example file whole, each example alone, and notes with groups in odd places.
std::vector<std::string> notes() {
    std::vector<std::string> out = {
        "a [l](/u)\n{.x} b\n\n[r]: /r\n\n[r] {#t}\n\n* [x] {.done} task\n\n  {.loose}\n",
        "Term\n: {.def} text\n\n[^1]: {.f} note\n\nx[^1] <span>{.s}</span>\n\n| {.c} |\n|---|\n| [a](b){.l} |\n",
        "a [l](/u) {.x} b\n",
        "x {.s}#in# y\n",
        "\\{.x} esc\n\n&#123;.y} ref\n\n  {.z}  \n\n# H {.t}\n\nsetext {.u}\n---\n",
        // Groups that open with a blank: the note does not look like one with groups.
        "a [l](/u){ .x } b\n\n[m](/m) tail\n",
        "para [k](/k)\n\n# H\n\n{ .lead } text\n\n[z](/z){ #id }\n",
    };
    auto all = md_parser::testing::examples_in(test_support::testdata_dir() / "markdown");
    if (!all) return out;
    for (std::size_t i = 0; i < all->size(); ++i) {
        auto& item = (*all)[i];
        if (i == 0 || item.file != (*all)[i - 1].file) out.push_back(read(item.file));
        out.push_back(std::move(item.example.markdown));
    }
    return out;
}

TEST(GroupSigns, RenderWithoutTheTreeEqualsRenderWithIt) {
    std::size_t compared = 0;
    for (const std::string& md : notes()) {
        // Variant 3 collects no metadata: a note that does not look like one with groups is
        // then walked as its events are made, and started over where a group may stand.
        for (int variant = 0; variant < 4; ++variant) {
            auto options = [&] {
                MdRenderOptions o;
                o.soft_fail_inner_links = true;
                o.collect_meta = variant != 3;
                if (variant == 1) o.private_zone_tags = std::vector<std::string>{"private"};
                if (variant == 2) {
                    o.exclude_tags = std::vector<std::string>{"private"};
                    o.span_mapper = std::make_unique<testing::EchoSpanMapper>();
                    o.sync_span = o.sync_line = o.sync_hash = true;
                }
                return o;
            };
            MdRenderOptions found = options();
            MdRenderOptions given = options();
            given.ast = md_ast::ast::MdAst::new_with_options(md, note_extension_options());
            auto without = markdown_to_html(md, found);
            auto with = markdown_to_html(md, given);
            ASSERT_TRUE(without && with) << md;
            ASSERT_EQ(*without, *with) << "variant " << variant << ":\n" << md;
            EXPECT_EQ(found.meta.links, given.meta.links) << md;
            EXPECT_EQ(found.meta.tags, given.meta.tags) << md;
            ++compared;
        }
    }
    EXPECT_GT(compared, 2400u);
}

TEST(GroupSigns, AWalkStartedOverLooksUpTheLinksBeforeTheGroupOnceMore) {
    // The first walk ends at the link its group follows; the second one takes every link.
    const std::string md = "[a](a) text\n\n[b](b){ .c } [c](c)\n\n[d](d)\n";
    std::vector<std::string> asked;
    MdRenderOptions options;
    options.inner_link_handler = [&](std::string_view target)
        -> std::expected<std::optional<InnerLinkResolution>, inner_link::InnerLinkResolveError> {
        asked.emplace_back(target);
        return std::nullopt;
    };
    ASSERT_FALSE(GroupSigns::likely_in(BracedText(md)));
    ASSERT_TRUE(markdown_to_html(md, options));
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "a", "b", "c", "d"}));
}

}  // namespace
}  // namespace vantle_markdown
