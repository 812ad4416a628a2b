/*
 * Checks the way from Markdown to PDF in stages: the walk that builds Typst nodes, the formatted
 * Typst source, and the rendered file with its side file in the cache. The walk tests print the
 * nodes through body() and compare exact text. The conversion and export tests share one engine
 * and are skipped when there is no Typst worker. The exports write a fixture package into the
 * cache before rendering, since their registry is not meant to be reached.
 */
#include "vantle_typst/markdown.hpp"

#include "fixture_package.hpp"
#include "log_capture.hpp"
#include "md_parser/testing/deep_notes.hpp"
#include "shared_engine.hpp"
#include "support/temp_dir.hpp"
#include "vantle_typst/pdf.hpp"
#include "vantle_typst/walk.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

using namespace vantle_typst;
using vantle_typst::testing::LogCapture;
using vantle_typst::testing::shared_engine;
using vantle_typst::testing::write_fixture_package;
namespace fs = std::filesystem;

namespace {

// The walker's body printed, formulas converted as the given table says.
std::string body(std::string_view md, options::PdfRenderOptions options = {},
                 const walk::Conversions& conversions = {}) {
    const auto prepared = ast_prepare::prepare_ast(md);
    auto walked = walk::walk_to_typst(prepared, options, conversions);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the next line returns before the missing result is touched.
    EXPECT_TRUE(walked.has_value()) << md;
    if (!walked) return {};
    std::string out;
    // A Markup node around the top-level nodes lets one call print them all with their separators;
    // the nodes are moved out, so walked is spent afterwards.
    typst_ast::emit_node(typst_ast::Node::node(typst_ast::Kind::Markup, std::move(walked->nodes)), out);
    return out;
}

// Binary mode keeps the bytes as they are for comparison with a PDF. A file that cannot be opened
// reads as empty.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string pdftotext(const fs::path& pdf) {
    std::string out;
    // The path is quoted for the shell so that spaces survive. Errors are discarded, so without
    // the tool the text is empty and the searches in the caller fail.
    const std::string command = "pdftotext -layout '" + pdf.string() + "' - 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer{};
    while (const auto n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    ::pclose(pipe);
    return out;
}

}  // namespace

TEST(TypstWalk, BlocksAndSeparators) {
    // Blocks are set apart by a blank line, but a paragraph right after a heading follows on the
    // next line. Front matter and the private paragraph vanish together with their separators, so
    // no double gap remains. Neighbouring HTML blocks become one raw block, and CRLF input gives
    // the same result as LF.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"# H\n\npara\n", "= #text(\"H\")\n#text(\"para\")"},
        {"a\n\nb\n", "#text(\"a\")\n\n#text(\"b\")"},
        {"a\r\n\r\nb\r\n", "#text(\"a\")\n\n#text(\"b\")"},
        {"# H\n\n```\ncode\n```\n\n# J\n", "= #text(\"H\")\n\n#code_with_line_numbers(\"code\n\")\n\n= #text(\"J\")"},
        {"---\ntitle: x\n---\n\ntext\n", "#text(\"text\")"},
        {"keep\n\n{#private} secret\n\nmore\n", "#text(\"keep\")\n\n#text(\"more\")"},
        {"> a\n>\n> b\n\nafter\n", "#quote[\n#text(\"a\")\n\n#text(\"b\")\n]\n\n#text(\"after\")"},
        {"<div>\n\n</div>\n<p>x</p>\n", "#raw(\"<div>\n</div>\n<p>x</p>\", block: true, lang: \"html\")"},
        {"a\n\n***\n", "#text(\"a\")\n\n#line(length: 100%, stroke: 0.5pt + rgb(\"#d0d7de\"))"},
        {"`one` ``t`w`o``\n", "#raw(\"one\")#text(\" \")#raw(\"`t`w`o`\")"},
        {"soft\nhard  \nend\n", "#text(\"soft\")#text(\" \")#text(\"hard\")#linebreak()\n#text(\"end\")"},
        {"Term\n: one\n: two\n\nOther\n: three\n", "#term(\"Term\", \"one\", \"two\")\n\n#term(\"Other\", \"three\")"},
    };
    for (const auto& [md, out] : cases) EXPECT_EQ(body(md), out) << md;
    options::PdfRenderOptions plain;
    // Without line numbers a code block becomes a plain raw block that carries its language.
    plain.code_line_numbers = false;
    EXPECT_EQ(body("```rust\nfn x() {}\n```\n", plain), "#raw(\"fn x() {}\n\", block: true, lang: \"rust\")");
}

TEST(TypstWalk, ListsAndTables) {
    // Items are still a blank line apart at this stage; the formatter closes them up later. Both
    // 3) and 4) print as +, which leaves the counting to Typst. Nested items are indented by two
    // spaces, and a table column with no alignment mark counts as left.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"para\n\n- a\n- b\n\nafter\n", "#text(\"para\")\n- #text(\"a\")\n\n- #text(\"b\")\n\n\n#text(\"after\")"},
        {"3) x\n4) y\n", "+ #text(\"x\")\n\n+ #text(\"y\")\n"},
        {"- [x] done\n- [ ] open\n",
         "- #vantle-checkbox(true) #text(\"done\")\n\n- #vantle-checkbox(false) #text(\"open\")\n"},
        {"- a\n  - b\n  - c\n", "- #text(\"a\")\n  - #text(\"b\")\n\n  - #text(\"c\")\n"},
        {"- **a** b **c**\n", "- #strong[#text(\"a\")]#text(\" b \")#strong[#text(\"c\")]\n"},
        {"| A | B | C | D |\n|:--|:-:|--:|---|\n| 1 | 2 | 3 | 4 |\n",
         "#table(\ncolumns: 4,\nalign: (left, center, right, left),\ntable.header([#text(\"A\")], [#text(\"B\")], "
         "[#text(\"C\")], [#text(\"D\")]),\n[#text(\"1\")], [#text(\"2\")], [#text(\"3\")], [#text(\"4\")],\n)"},
        {"> | A | B |\n> |--:|--:|\n> | 1 | 2 |\n",
         "#quote[\n#table(\ncolumns: 2,\nalign: (left, left),\ntable.header([#text(\"A\")], [#text(\"B\")]),\n"
         "[#text(\"1\")], [#text(\"2\")],\n)\n]"},
    };
    for (const auto& [md, out] : cases) EXPECT_EQ(body(md), out) << md;
}

TEST(TypstWalk, FootnotesImagesAndMath) {
    images::RemoteImages none;
    // A note has no separate definition in the output: its body is repeated at each reference, so
    // a[^n] b[^n] prints it twice. A note that refers to itself drops the inner reference, which
    // would otherwise expand without end. An image inside a note turns into a link, and a formula
    // absent from the conversion table is shown as raw LaTeX.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a[^n] b[^n]\n\n[^n]: note\n",
         "#text(\"a\")#footnote[#text(\"note\")]#text(\" b\")#footnote[#text(\"note\")]"},
        {"a[^s]\n\n[^s]: self[^s]\n", "#text(\"a\")#footnote[#text(\"self\")]"},
        {"a[^r]\n\n[^r]: ![pic](https://e.org/p.png)\n",
         "#text(\"a\")#footnote[#link(\"https://e.org/p.png\")[#text(\"pic\")]]"},
        {"![alt](img/a.png \"Title\")\n",
         "#align(center)[#block(width: 100%, above: 1.5em, below: 1.5em)[#image(\"img/a.png\")#v(0.35em, weak: "
         "true)#text(size: 0.85em, fill: rgb(\"#57606a\"), style: \"italic\", \"Title\")]]"},
        {"word $$x$$ more\n", "#text(\"word \")\n#raw(\"x\", block: true, lang: \"latex\")\n#text(\" more\")"},
    };
    for (const auto& [md, out] : cases) EXPECT_EQ(body(md), out) << md;

    // Keyed by the LaTeX source; the value is either the converted text or the error of a failed
    // conversion.
    walk::Conversions conversions{{"x^2", std::string("x ^(2 )")}, {"y", std::unexpected(std::string("bad"))}};
    EXPECT_EQ(body("$x^2$\n", {}, conversions), "$#eval(\"$\" + \"x ^(2 )\" + \"$\", scope: mitex-scope)$");
    options::PdfRenderOptions strict;
    // In strict mode a failed conversion ends the walk, and its message becomes the error of the
    // walk.
    strict.strict_math = true;
    const auto prepared = ast_prepare::prepare_ast("a $y$ b\n");
    auto failed = walk::walk_to_typst(prepared, strict, conversions);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "bad");

    const auto remote = ast_prepare::prepare_ast("![](https://e.org/a.png)\n");
    auto walked = walk::walk_to_typst(remote, {}, {});
    ASSERT_TRUE(walked.has_value());
    // The image is handed back in the result for a later download.
    EXPECT_EQ(walked->remote_images.size(), 1u);
}

TEST(TypstWalk, NotesNestedTooDeeplyFailClearly) {
    const auto repeat = [](std::string_view s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    const auto deep = md_parser::testing::deeply_nested_notes();
    for (const auto& md : deep) {
        const auto prepared = ast_prepare::prepare_ast(md);
        auto walked = walk::walk_to_typst(prepared, {}, {});
        // Just the first 20 characters are shown, as these inputs can be very long.
        ASSERT_FALSE(walked.has_value()) << md.substr(0, 20);
        EXPECT_EQ(walked.error().message(), "Markdown nested deeper than 128 levels");
    }
    // Within the limit the walk goes on as usual.
    EXPECT_EQ(body(repeat(">", 40) + " a\n"), repeat("#quote[\n", 40) + "#text(\"a\")\n" + repeat("]\n", 39) + "]");
    std::string chain = "x[^0]\n\n";
    // Each note refers to the next, 1000 in a row and far beyond 128, yet this must not count as
    // nesting too deep. Only the start of the output is compared; the point is that the walk
    // succeeds.
    for (int i = 0; i < 1000; ++i) chain += "[^" + std::to_string(i) + "]: [^" + std::to_string(i + 1) + "]\n";
    EXPECT_TRUE(body(chain).starts_with("#text(\"x\")#footnote["));
}

TEST(TypstMarkdown, ListLinesAndFormatting) {
    // A marker is -, + or digits with a dot, after optional indentation, and needs whitespace
    // behind it: "1." alone and "1.a" fail. An asterisk does not count.
    for (std::string_view yes : {"- a", "+ b", "  12. x", "1.\tx"})
        EXPECT_TRUE(markdown::is_list_item_line(yes)) << yes;
    for (std::string_view no : {"1.", "1.a", "-a", "* a", "x", ""}) EXPECT_FALSE(markdown::is_list_item_line(no)) << no;
}

TEST(TypstMarkdown, ConversionFormatsAndChecks) {
    SKIP_WITHOUT_TYPST_WORKER();
    auto empty = markdown::markdown_to_typst_ast_with_options(shared_engine(), "", {});
    // The streamed text is evaluated only when the assertion fails, so error() is not called on a
    // result that holds a value.
    ASSERT_TRUE(empty.has_value()) << empty.error().display_chain();
    EXPECT_TRUE(empty->source.starts_with("#import \"@preview/mitex:0.2.7\": mitex-scope"));
    EXPECT_TRUE(empty->remote_images.empty());

    auto lists = markdown::markdown_to_typst_ast_with_options(shared_engine(), "- a\n- b\n\n\n- c\n\ntext\n", {});
    ASSERT_TRUE(lists.has_value()) << lists.error().display_chain();
    // The three blank-separated items come out on adjacent lines, even with the wider gap before
    // the last one.
    EXPECT_NE(lists->source.find("- #text(\"a\")\n- #text(\"b\")\n- #text(\"c\")\n"), std::string::npos)
        << lists->source.substr(lists->source.size() - 80);
    const std::string crlf = markdown::format_typst_source(shared_engine(), "a\r\n\r\nb\r\n");
    EXPECT_EQ(crlf.find('\r'), std::string::npos);
    EXPECT_FALSE(crlf.ends_with('\n'));
}

TEST(TypstPdfExport, EndToEnd) {
    SKIP_WITHOUT_TYPST_WORKER();
    test_support::TempDir cache, out;
    write_fixture_package(cache);
    pdf::Sources offline;
    // Packages have to come from the fixture in the cache, so it must be written before the
    // render.
    offline.registry.base = "http://127.0.0.1:9";
    options::PdfRenderOptions options;
    // Keeps the result independent of the fonts installed on the machine.
    options.load_system_fonts = false;
    options.stem = "note";
    auto done = pdf::render_markdown_file_to_pdf(shared_engine(), "# Hello\n\nSome *text* here.\n\n- one\n- two\n",
                                                 cache.path(), out / "note.pdf", std::nullopt, options, offline);
    ASSERT_TRUE(done.has_value()) << done.error().display_chain();
    EXPECT_EQ(done->typ_path, cache / "note.typ");
    // The returned source and PDF bytes must equal what was written to disk.
    EXPECT_EQ(read(cache / "note.typ"), done->typst_source);
    EXPECT_EQ(read(out / "note.pdf"), done->pdf_bytes);
    const std::string text = pdftotext(out / "note.pdf");
    EXPECT_NE(text.find("Hello"), std::string::npos) << text;
    EXPECT_NE(text.find("two"), std::string::npos) << text;

    options.stem.reset();
    auto unnamed = pdf::render_markdown_file_to_pdf(shared_engine(), "`x`", cache.path(), out / "other.pdf",
                                                    std::nullopt, options, offline);
    ASSERT_TRUE(unnamed.has_value()) << unnamed.error().display_chain();
    // With no stem the side file falls back to output.typ.
    EXPECT_EQ(unnamed->typ_path, cache / "output.typ");

    test_support::TempDir fresh;
    options.columns = 4;
    auto columns = pdf::render_markdown_file_to_pdf(shared_engine(), "x", fresh / "cache", out / "c.pdf", std::nullopt,
                                                    options, offline);
    ASSERT_FALSE(columns.has_value());
    EXPECT_EQ(columns.error().message(), "columns must be between 1 and 3");
    // Options are checked before anything is written: 4 columns fail without even creating the
    // cache folder.
    EXPECT_FALSE(fs::exists(fresh / "cache"));
}

TEST(TypstPdfExport, CompileFailureKeepsTheSideFile) {
    SKIP_WITHOUT_TYPST_WORKER();
    test_support::TempDir cache, out;
    // A scope without the name the converted square root calls.
    write_fixture_package(cache);
    pdf::Sources offline;
    offline.registry.base = "http://127.0.0.1:9";
    options::PdfRenderOptions options;
    options.load_system_fonts = false;
    // Has to exist before the render, or the line checked at the end is missed.
    LogCapture logs;
    auto failed = pdf::render_markdown_file_to_pdf(shared_engine(), "$\\sqrt{x}$ and $\\operatorname{sin}$\n",
                                                   cache.path(), out / "x.pdf", std::nullopt, options, offline);
    ASSERT_FALSE(failed.has_value());
    const std::string& message = failed.error().message();
    EXPECT_TRUE(message.starts_with("Typst compilation error: ")) << message;
    // The side file is written before compiling, so it remains after the failure and can be
    // inspected, while no PDF appears.
    EXPECT_TRUE(fs::exists(cache / "output.typ"));
    EXPECT_FALSE(fs::exists(out / "x.pdf"));
    EXPECT_TRUE(logs.has("Generated Typst source: " + (cache / "output.typ").string()));
}
