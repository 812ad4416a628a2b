// Every example of the shared Markdown example files renders, through both entry points
// and the string writer, without failing; the HTML text equals the serialised DOM.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "md_parser/testing/example_file.hpp"
#include "render_support.hpp"
#include "support/build_paths.hpp"
#include "vantle_markdown/headings.hpp"
#include "vantle_markdown/html_writer.hpp"
#include "vantle_markdown/render.hpp"

namespace vantle_markdown {
namespace {

// Every example's Markdown of the shared example files.
std::vector<std::string> examples() {
    auto all = md_parser::testing::examples_in(test_support::testdata_dir() / "markdown");
    std::vector<std::string> out;
    // If the files cannot be read the list stays empty and no error is raised here; the counts
    // checked at the end of the tests catch that.
    if (all) {
        for (auto& item : *all) out.push_back(std::move(item.example.markdown));
    }
    return out;
}

TEST(Examples, EveryExampleRenders) {
    const std::vector<std::string> all = examples();
    for (const std::string& md : all) {
        MdRenderOptions options;
        options.soft_fail_inner_links = true;
        options.stamp_link_meta = true;
        options.title = "Title";
        ASSERT_TRUE(markdown_to_html(md, options).has_value()) << md;
        MdRenderOptions collect;
        collect.collect_meta = true;
        ASSERT_TRUE(markdown_to_dom_ext(md, collect).has_value()) << md;
        // The result is dropped, since this only has to return without failing.
        basic_md_to_html(md);
    }
    // Guards against a run that passes because few or no examples were found.
    EXPECT_GT(all.size(), 600u);
}

// Gives a handler that resolves any target and never fails: "Wiki" becomes "/n/Wiki", with the
// other two fields left empty.
InnerLinkHandler resolve_all() {
    return [](std::string_view target)
               -> std::expected<std::optional<InnerLinkResolution>, inner_link::InnerLinkResolveError> {
        return InnerLinkResolution{"/n/" + std::string(target), std::nullopt, std::nullopt};
    };
}

// markdown_to_html writes its text straight from the events; it must equal the serialised DOM.
TEST(Examples, TextOutputEqualsSerialisedDom) {
    // Hand-written notes for what the example files may not combine: groups beside raw HTML,
    // headings repeated in Markdown and raw form, elements left open, and headings that equal one
    // of the titles set below.
    std::vector<std::string> notes = {
        "{.lead #idea} A *b* [l](/u){.ext} ![i](i.png){w=1}\n\n{.q}\n\n> x\n\n## H {#h .c}\n\n## H\n\n# H\n",
        "{#private} secret ==mark==\n\n- a {.x}#in#\n- b\n\n| a |\n|---|\n| {.c}#2# |\n\n[[Wiki]] [TOC]\n",
        // Inline sections whose start tags read back as written, and others.
        "{.a .b k=v}#one# {Up=1}#two# {t=\"a&b\"}#three# {q='x\"y'}#four# {#id data-x=1 z=2}#five# "
        "**{.in}#bold#** {w=\"a b\"}#six#\n\n## {.h}#head# title\n\n" +
            [] {
                std::string deep;
                // Seventy <b> tags that are never closed put the inline section and the mark far
                // down inside raw elements.
                for (int i = 0; i < 70; ++i) deep += "<b>";
                return deep + " {.x}#deep# ==m==\n";
            }(),
        "# T\n\n[TOC]\n\n<div class=\"box\">\n\n## Inner `code` &amp; (C)\n\n</div>\n\n<script>\nif (a < b) x();\n"
        "</script>\n\n<p>para <em>raw</em></p> <!-- c -->\n\n<basefont>\n\nhidden\n\n</basefont>\n",
        "---\ntitle: a\n---\n\n# a\n\nx[^1]\n\n[^1]: {.f} note ## (TM)\n\n<span>open\n\nafter <b>bold\n",
        "<h1>T</h1>\n\n# T\n\n<h2 id=\"x\">\n\nbody *b*\n\n</h2>\n\n## x\n\n<div><h3>a</h3><h3>a</h3></div>\n\n### a\n",
        "# A <h3>in</h3>\n\n<h1>\n\n## inside\n\n</h1>\n",
        "## A <h1>T</h1> a\n\n# T\n\n## a <div><h2>a</h2></div>\n\n<h1/>\n\n<basefont>\n\n# x\n\n</basefont>\n",
        "<div><h1> t </h1></div>\n\n# T\n\n[[Wiki]] [l](/u \"t\") [[Other|text]] <a title=\"x\">raw</a>\n",
        "<basefont>\n\n# T\n\n</basefont>\n\n# T\n\n[TOC]\n",
        // Attribute names that begin with a byte above ASCII sort after "data-" and "id".
        "# T {\xC3\xA9}\n\npara {\xE1\xE1 k=v}\n",
    };
    std::string joined;
    for (std::string& md : examples()) {
        // Appended before the next line moves the string out of md, which may leave it empty.
        joined += md + "\n";
        notes.push_back(std::move(md));
    }
    // All examples as one note, so that whatever one of them leaves open or defines can reach into
    // those after it.
    notes.push_back(joined);
    std::size_t compared = 0;
    for (int variant = 0; variant < 6; ++variant) {
        // Builds a fresh set of options on every call. Rendering writes to options.meta, which is
        // compared afterwards, and the span mapper is held by a unique_ptr, so one object cannot
        // serve both renderings.
        auto options = [&] {
            MdRenderOptions o;
            // Variant 4 is the only one without a link handler; it turns on soft_fail_inner_links
            // instead.
            if (variant != 4) o.inner_link_handler = resolve_all();
            if (variant == 1) {
                // The second note carries {#private}. This variant marks such blocks, and the next
                // one leaves them out by the same tag.
                o.private_zone_tags = std::vector<std::string>{"private"};
                o.show_front_matter = true;
                o.collect_meta = true;
            }
            if (variant == 2) {
                o.exclude_tags = std::vector<std::string>{"private"};
                o.span_mapper = std::make_unique<testing::EchoSpanMapper>();
                o.sync_span = o.sync_line = o.sync_hash = true;
            }
            if (variant == 3) {
                // Differs from the "# T" headings of the notes only in letter case and the blanks
                // around it, while variant 5 uses the exact "T".
                o.title = " t ";
                o.stamp_link_meta = true;
            }
            if (variant == 5) {
                o.title = "T";
                o.collect_meta = true;
            }
            if (variant == 4) {
                o.title = "A";
                o.soft_fail_inner_links = true;
            }
            return o;
        };
        for (const std::string& md : notes) {
            MdRenderOptions text_options = options();
            MdRenderOptions dom_options = options();
            auto text = markdown_to_html(md, text_options);
            auto dom = markdown_to_dom_ext(md, dom_options);
            // Stops the test at the first failure, because both results are dereferenced below.
            ASSERT_TRUE(text && dom) << md;
            // The DOM is moved into the serialiser and must not be used after this line.
            ASSERT_EQ(*text, serialize_md_dom(std::move(*dom))) << "variant " << variant << ":\n" << md;
            // Equal text is not enough: both paths must also record the same links in their
            // options.
            EXPECT_EQ(text_options.meta.links, dom_options.meta.links) << md;
            ++compared;
        }
    }
    // More than 600 examples in six variants already exceed 3600 comparisons, so a smaller count
    // means that inputs were lost.
    EXPECT_GT(compared, 3600u);
}

}  // namespace
}  // namespace vantle_markdown
