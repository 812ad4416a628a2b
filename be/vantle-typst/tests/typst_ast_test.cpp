/*
 * Tests the Typst syntax tree from both ends: builders and text runs that create nodes, and a
 * parser that turns source back into nodes. Results are largely compared as exact source text,
 * since the parser has to return its input byte for byte even when that input is broken. The
 * hostile inputs use 100,000 repetitions to reach the nesting limit and to expose quadratic
 * scanning. Tests that need the real engine skip without a worker; they compare node kinds,
 * validate source, convert math and compile several preamble variants.
 */
#include "vantle_typst/typst_ast.hpp"

#include "fixture_package.hpp"
#include "shared_engine.hpp"
#include "style/embed.hpp"
#include "support/temp_dir.hpp"
#include "vantle_typst/pdf.hpp"

#include <gtest/gtest.h>

using namespace vantle_typst;
using namespace vantle_typst::typst_ast;
using vantle_typst::testing::shared_engine;
using vantle_typst::testing::write_fixture_package;

namespace {

// emit_node appends to its argument, so the nodes print in order into one string.
std::string emitted(const Nodes& nodes) {
    std::string out;
    for (const auto& n : nodes) emit_node(n, out);
    return out;
}

Nodes text(std::string_view t) { return text_nodes(t); }

}  // namespace

TEST(TypstAst, TextRuns) {
    // A marker without a partner on its line stays literal, as do empty "^^" and doubled "~~". A
    // single "~" pair gives a subscript for short runs such as "2" or "abc", but a strike for a
    // run with a space, for the seven letters of "abcdefg" and for the non-ASCII "ü". Quotes and
    // backslashes are escaped for the Typst string, while a line break goes in as it is.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""},
        {"plain", "#text(\"plain\")"},
        {"a==b", "#text(\"a==b\")"},
        {"==x==", "#highlight[#text(\"x\")]"},
        {"==a\nb==", "#text(\"==a\nb==\")"},
        {"H~2~O", "#text(\"H\")#sub[#text(\"2\")]#text(\"O\")"},
        {"~abc~", "#sub[#text(\"abc\")]"},
        {"~a b~", "#strike[#text(\"a b\")]"},
        {"~abcdefg~", "#strike[#text(\"abcdefg\")]"},
        {"~~x~~", "#text(\"~~x~~\")"},
        {"x^2", "#text(\"x^2\")"},
        {"x^2^ y", "#text(\"x\")#super[#text(\"2\")]#text(\" y\")"},
        {"==a^2^==", "#highlight[#text(\"a\")#super[#text(\"2\")]]"},
        {"say \"hi\" \\ back\nline", "#text(\"say \\\"hi\\\" \\\\ back\nline\")"},
        {"^^", "#text(\"^^\")"},
        {"é~ü~", "#text(\"é\")#strike[#text(\"ü\")]"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(source_of(text(in)), out) << in;
}

TEST(TypstAst, Builders) {
    // Declared ahead of the table because building the image cases writes into it.
    images::RemoteImages remote;
    const std::string key = std::to_string(images::url_to_u64_hash("https://e.org/a.png"));
    // Empty content makes align_content and a table without header or rows vanish, yet an empty
    // header row still gives a table call. "10px" is no Typst length and is dropped; " 50% " is
    // accepted and printed with its blanks. Without a map a remote image turns into a link
    // labelled with its caption, or with the URL if the caption is empty. With a map it turns into
    // a path made from the URL's hash.
    const std::pair<Nodes, std::string> cases[] = {
        {str_arg_func("raw", "x"), "#raw(\"x\")"},
        {content_func("strong", {}), "#strong[]"},
        {content_func_multiline("card-tip", {}), "#card-tip[\n]"},
        {content_func_multiline("card-tip", text("a")), "#card-tip[\n#text(\"a\")\n]"},
        {align_content("center", {}), ""},
        {align_content("right", text("a")), "#align(right)[#text(\"a\")]"},
        {fill_content_func("highlight", "#ff0", text("a")), "#highlight(fill: rgb(\"#ff0\"))[#text(\"a\")]"},
        {link("https://e.org/?q=\"x\"", text("e")), "#link(\"https://e.org/?q=\\\"x\\\"\")[#text(\"e\")]"},
        {raw_call("a\\b", ""), "#raw(\"a\\\\b\", block: true)"},
        {raw_call("x", "rust"), "#raw(\"x\", block: true, lang: \"rust\")"},
        {fenced_code_with_line_numbers("x", "rust", false), "#raw(\"x\", block: true, lang: \"rust\")"},
        {fenced_code_with_line_numbers("x", "rust", true), "#code_with_line_numbers(\"x\", lang: \"rust\")"},
        {fenced_code_with_line_numbers("x", std::nullopt, true), "#code_with_line_numbers(\"x\")"},
        {term_call("T", {}), "#term(\"T\")"},
        {term_call("T", {"a", "b"}), "#term(\"T\", \"a\", \"b\")"},
        {linebreak(), "#linebreak()\n"},
        {image_block("a.png", "", ImageLayout{"10px", std::nullopt}), "#align(center)[#image(\"a.png\")]"},
        {image_block("a.png", "", ImageLayout{" 50% ", "2cm"}),
         "#align(center)[#image(\"a.png\", width:  50% , height: 2cm)]"},
        {image_block("a.png", "Cap \"q\"", std::nullopt),
         "#align(center)[#block(width: 100%, above: 1.5em, below: 1.5em)[#image(\"a.png\")#v(0.35em, weak: "
         "true)#text(size: 0.85em, fill: rgb(\"#57606a\"), style: \"italic\", \"Cap \\\"q\\\"\")]]"},
        {image_with_remote_layout("https://e.org/a.png", "", nullptr, std::nullopt, std::nullopt),
         "#link(\"https://e.org/a.png\")[#text(\"https://e.org/a.png\")]"},
        {image_with_remote_layout("https://e.org/a.png", "Cap", nullptr, std::nullopt, std::nullopt),
         "#link(\"https://e.org/a.png\")[#text(\"Cap\")]"},
        {image_with_remote_layout("https://e.org/a.png", "", &remote, std::nullopt, std::nullopt),
         "#align(center)[#image(\"remote:/" + key + "\")]"},
        {image_with_remote_layout("brivo://assets/0123456789ab.png", "", &remote, std::nullopt, std::nullopt),
         "#align(center)[#image(\"vantle:/assets/pdf_img_404.svg\")]"},
        {table(std::nullopt, {}, {"left"}), ""},
        {table(Row{}, {}, {}), "#table(\ntable.header(),\n)"},
        {table(Row{text("A"), text("B")}, {Row{text("1"), text("2")}}, {"left", "right"}),
         "#table(\ncolumns: 2,\nalign: (left, right),\ntable.header([#text(\"A\")], [#text(\"B\")]),\n"
         "[#text(\"1\")], [#text(\"2\")],\n)"},
        {table(std::nullopt, {Row{text("1")}}, {"center"}),
         "#table(\ncolumns: 1,\nalign: (center),\n[#text(\"1\")],\n)"},
    };
    for (const auto& [nodes, out] : cases) EXPECT_EQ(source_of(nodes), out);
    // The hash used in the remote:/ path leads back to the original URL.
    EXPECT_EQ(remote.at(images::url_to_u64_hash("https://e.org/a.png")), "https://e.org/a.png");
}

TEST(TypstAst, NestedListsAndHeadings) {
    // A nested list is part of its parent item: the item's own text, a line break, then the inner
    // items, all in one node list.
    Nodes inner{list_item(text("c"))};
    Nodes b = text("b");
    b.push_back(Node::leaf(Kind::Space, "\n"));
    for (auto& n : inner) b.push_back(std::move(n));
    Nodes doc{heading(2, text("T")), Node::leaf(Kind::Parbreak, "\n\n"), list_item(text("a")), list_item(std::move(b)),
              enum_item(text("d"))};
    // The tree holds just "\n" before the inner item; the two-space indent is added in printing.
    // Items end their own line, so none needs a separator, while the heading relies on the
    // Parbreak after it.
    EXPECT_EQ(emitted(doc), "== #text(\"T\")\n\n- #text(\"a\")\n- #text(\"b\")\n  - #text(\"c\")\n+ #text(\"d\")\n");
}

TEST(TypstAst, PlainTextAndEdges) {
    EXPECT_EQ(plain_text_from_nodes(parse_markup_exprs("#text(\"a \")#strong[#text(\"b\")]")), "a b");
    // The escaped quote and backslash are resolved, but backslash-n stays as two characters. The
    // paragraph break between x and y shrinks to one line break.
    EXPECT_EQ(plain_text_from_nodes(parse_markup_exprs("#text(\"q\\\"\\\\ \\n\")x\n\ny")), "q\"\\ \\nx\ny");
    // Both blanks and paragraph breaks go from the two ends, in whatever mix they come.
    auto trimmed = trim_markup_edges(parse_markup_exprs("\n\n #text(\"a\") \n\n"));
    EXPECT_EQ(source_of(trimmed), "#text(\"a\")");
}

TEST(TypstAst, SafeLengths) {
    // Blanks around the length are fine, and digits on one side of the point are enough.
    for (std::string_view ok : {"50%", "12.5pt", " 3em ", ".5in", "5.mm", "1cm"})
        EXPECT_TRUE(is_safe_typst_length(ok)) << ok;
    // A unit is required and px is not one of them. Signs, a blank before the unit, a second point
    // and a missing number are refused too.
    for (std::string_view bad : {"100", "10px", "-5pt", "3 em", "", ".", "1.2.3pt", "pt"})
        EXPECT_FALSE(is_safe_typst_length(bad)) << bad;
}

TEST(TypstAst, ParserIsLosslessAndToleratesErrors) {
    // Mixes broken input with valid markup, comments and multi-byte characters, so that slicing at
    // a wrong byte would show in the comparison.
    const std::string_view inputs[] = {
        "#text(\"unterminated",
        "#f(a, (b, [c)]",
        "]]",
        "#let x = (1, 2",
        "#{ let a = 1; a }}",
        "$x + #y",
        "text \\# with // comment\n/* block */ more",
        "#text(\"é\")–ünï\n\n\n#x.y.z(1)[a][b]",
    };
    for (auto in : inputs) EXPECT_EQ(source_of(parse_markup_exprs(in)), in) << in;
    bool error = false;
    // A std::function because the lambda calls itself to reach nested children.
    const std::function<void(const Nodes&)> visit = [&](const Nodes& nodes) {
        for (const auto& n : nodes) {
            error = error || n.kind == Kind::Error;
            visit(n.children);
        }
    };
    // Returning the text unchanged would also pass if faults went unnoticed, so these inputs must
    // hold an Error node at some depth.
    for (std::string_view bad : {"#text(\"unterminated", "#f(a, (b, [c)]", "]]", "#let x = (1, 2"}) {
        // visit only ever sets the flag, so it has to be cleared or the first bad input would make
        // the later ones pass.
        error = false;
        visit(parse_markup_exprs(bad));
        EXPECT_TRUE(error) << bad;
    }
}

TEST(TypstAst, HostileNestingEndsTheParseWithOneErrorAndLosesNothing) {
    const auto repeat = [](std::string_view s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    constexpr std::size_t n = 100'000;
    // too_deep says whether the input must hit the nesting limit. Brackets are not the sole way to
    // nest: chained calls, field accesses, operators and else-if branches also build a level per
    // repetition. The entries marked false repeat without that, for example "#f[][]", where the
    // content blocks are arguments of the same call.
    struct Case {
        std::string in;
        bool too_deep;
    } cases[] = {
        {repeat("#[", n), true},
        {repeat("#[", n) + repeat("]", n), true},
        {"#" + repeat("(", n) + repeat(")", n), true},
        {"#" + repeat("{", n) + repeat("}", n), true},
        {repeat("$#[", n), true},
        {repeat("#{[", n), true},
        {"#f" + repeat("()", n), true},
        {"#x" + repeat(".a", n), true},
        {"#(1" + repeat("+1", n) + ")", true},
        {"#(" + repeat("-", n) + "1)", true},
        {"#(a" + repeat("=a", n) + ")", true},
        {"#if x {}" + repeat(" else if x {}", n), true},
        {"#" + repeat("context ", n) + "1", true},
        {"#f" + repeat("[]", n), false},
        {repeat("[", n) + repeat("]", n), false},
        {repeat("*_`", n), false},
        {repeat("$", n), false},
        {repeat("#\"", n), false},
        {repeat("/*", n), false},
        {repeat("\\", n), false},
    };
    for (const auto& c : cases) {
        const Nodes nodes = parse_markup_exprs(c.in);
        // Failure messages show the first 12 bytes, since whole inputs run to hundreds of
        // thousands.
        const std::string_view head = std::string_view(c.in).substr(0, 12);
        EXPECT_EQ(source_of(nodes), c.in) << head;
        // Checks emit_node as well as source_of, as both must reproduce the input.
        std::string printed;
        for (const auto& node : nodes) emit_node(node, printed);
        EXPECT_EQ(printed, c.in) << head;
        // The result is not needed; the call just has to get through such a tree.
        plain_text_from_nodes(nodes);
        std::size_t too_deep = 0;
        // An explicit stack keeps this walk from recursing. It holds pointers into nodes, which
        // must not change meanwhile.
        std::vector<const Node*> open;
        for (const auto& node : nodes) open.push_back(&node);
        while (!open.empty()) {
            const Node* node = open.back();
            open.pop_back();
            // Adds 1 for an Error node that also has inner set, which sets the depth error apart
            // from ordinary syntax errors.
            too_deep += node->kind == Kind::Error && node->inner;
            for (const auto& child : node->children) open.push_back(&child);
        }
        // Exactly one, not at least one: the parse must stop at the first excess level and not
        // report again for the levels after it.
        EXPECT_EQ(too_deep, c.too_deep ? 1u : 0u) << head;
    }
    // Nesting within the limit parses as usual.
    const std::string nested = repeat("#strong[", 100) + "x" + repeat("]", 100);
    const Nodes nodes = parse_markup_exprs(nested);
    // The first node stands for "#", and the second holds all 100 levels as a single call.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].kind, Kind::FuncCall);
}

TEST(TypstAst, TextRunsOfHostileMarkersStayLinear) {
    const auto repeat = [](std::string_view s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    // Rescanning to the end from every marker would cost about n * n / 2, or 5 billion steps, and
    // show up as a hang. No time is asserted.
    constexpr std::size_t n = 100'000;
    // Every later "^" stands next to a "~", so nothing closes the first one.
    const std::string unclosed = "^" + repeat("~~^", n);
    EXPECT_EQ(source_of(text(unclosed)), "#text(\"" + unclosed + "\")");
    // The opposite case: every pair closes, so n repetitions must give n subscripts.
    const std::string subscripts = source_of(text(repeat("H~2~O ", n)));
    std::size_t count = 0;
    // Searching from at + 1 steps past the current hit; from at it would find the same one
    // forever.
    for (auto at = subscripts.find("#sub["); at != std::string::npos; at = subscripts.find("#sub[", at + 1)) ++count;
    EXPECT_EQ(count, n);
}

TEST(TypstAst, ParserAgreesWithTheEngine) {
    SKIP_WITHOUT_TYPST_WORKER();
    // Switches on optional parts of the preamble, so that the comparison also covers the syntax
    // they add.
    options::PdfRenderOptions columns;
    columns.columns = 3;
    columns.page_footer = true;
    columns.card_classes = true;
    std::vector<std::string> texts{style::embed::embed_preamble({}), style::embed::embed_preamble(columns)};
    // Builder output is turned into source first, because the engine is asked about text and not
    // about our nodes.
    for (const auto& nodes :
         {image_block("a.png", "c", ImageLayout{"50%", std::nullopt}), image_block("a.png", "", std::nullopt),
          linebreak(), parse_markup_exprs("#line(length: 100%)"), parse_markup_exprs("#vantle-checkbox(true) x"),
          parse_markup_exprs("$#eval(\"$\" + \"x^2\" + \"$\", scope: mitex-scope)$"),
          *mitex_math_from(std::string("frac(a, b)"), "\\frac{a}{b}", true, false)})
        texts.push_back(source_of(nodes));
    for (const auto& t : texts) {
        const Nodes ours = parse_markup_exprs(t);
        EXPECT_EQ(source_of(ours), t);
        // Compares the kinds of the top-level nodes, in order and by name; nested children are not
        // compared here.
        std::vector<std::string> kinds;
        for (const auto& n : ours) kinds.emplace_back(kind_name(n.kind));
        auto engine = shared_engine().syntax_kinds(t);
        ASSERT_TRUE(engine.has_value()) << engine.error().display_chain();
        EXPECT_EQ(kinds, *engine) << t;
    }
}

TEST(TypstAst, ValidationAndMath) {
    SKIP_WITHOUT_TYPST_WORKER();
    EXPECT_TRUE(ensure_valid_typst_source(shared_engine(), "#text(\"a\")\n").has_value());
    auto bad = ensure_valid_typst_source(shared_engine(), "#text(\"a\"\n#f(]\n");
    ASSERT_FALSE(bad.has_value());
    // Just the prefix is fixed, as the rest is the description of the fault.
    EXPECT_TRUE(bad.error().message().starts_with("Typst source error: ")) << bad.error().message();

    // The last two arguments choose display form and strictness. Blanks around the formula are
    // trimmed, and the converted text is joined between "$" signs for eval with the mitex scope.
    auto inline_ok = mitex_math_spaced(shared_engine(), " x^2 ", false, false);
    ASSERT_TRUE(inline_ok.has_value());
    EXPECT_EQ(source_of(*inline_ok), "$#eval(\"$\" + \"x ^(2 )\" + \"$\", scope: mitex-scope)$");
    // When the conversion fails without strictness, the formula is shown as raw code: inline here,
    // and as a block marked latex in the display case below.
    auto fallback = mitex_math_spaced(shared_engine(), " \\unknowncmd ", false, false);
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(source_of(*fallback), "#raw(\"\\\\unknowncmd\")");
    auto display = mitex_math_spaced(shared_engine(), "\\unknowncmd", true, false);
    ASSERT_TRUE(display.has_value());
    EXPECT_EQ(source_of(*display), "#raw(\"\\\\unknowncmd\", block: true, lang: \"latex\")");
    // Strict mode returns the conversion error in place of the raw fallback.
    auto strict = mitex_math_spaced(shared_engine(), "\\unknowncmd", false, true);
    ASSERT_FALSE(strict.has_value());
    EXPECT_EQ(strict.error().message(), "error: unknown command: \\unknowncmd");
}

TEST(TypstPreamble, PageRulesByOptions) {
    // Heading numbering is turned off before change runs, so a case can still turn it on and the
    // other cases see a preamble without it.
    const auto preamble = [](auto change) {
        options::PdfRenderOptions o;
        o.heading_numbering = false;
        change(o);
        return style::embed::embed_preamble(o);
    };
    const std::string a4 = preamble([](auto&) {});
    EXPECT_TRUE(
        a4.starts_with("#import \"@preview/mitex:0.2.7\": mitex-scope\n#set page(\n  paper: \"a4\",\n  margin: "));
    // Both searches land on the same spot: the first "columns" in the text belongs to a grid with
    // (auto, 1fr), so the page rule sets none.
    EXPECT_EQ(a4.find("columns"), a4.find("columns: (auto, 1fr)"));
    EXPECT_EQ(a4.find("#set heading"), std::string::npos);
    EXPECT_EQ(a4.find("size: 11pt"), std::string::npos);
    EXPECT_EQ(a4.find("card-tip"), std::string::npos);

    EXPECT_NE(preamble([](auto& o) {
                  o.page_preset = options::PagePreset::A5, o.landscape = true;
              }).find("  paper: \"a5\",\n  flipped: true,\n"),
              std::string::npos);
    // The phone page is given by its sides, which landscape writes already turned as 192 by 108.
    // "flipped" must be absent, or Typst would swap them back.
    const std::string phone = preamble([](auto& o) { o.page_preset = options::PagePreset::Phone, o.landscape = true; });
    EXPECT_NE(phone.find("  width: 192mm,\n  height: 108mm,\n"), std::string::npos);
    EXPECT_EQ(phone.find("flipped"), std::string::npos);
    const std::string three = preamble([](auto& o) { o.columns = 3; });
    EXPECT_NE(three.find("  columns: 3,\n)\n#set columns(gutter: 1.2em)\n"), std::string::npos);
    EXPECT_NE(preamble([](auto& o) { o.font_size = 11; }).find("size: 11pt)\n"), std::string::npos);
    // A quote inside a font name has to be escaped, or it would end the Typst string early.
    EXPECT_NE(preamble([](auto& o) { o.font_families = {"My \"Font\""}; }).find("font: (\"My \\\"Font\\\"\""),
              std::string::npos);
    EXPECT_NE(preamble([](auto& o) { o.heading_numbering = true; }).find(")\n#set heading(numbering: \"1.\")\n"),
              std::string::npos);
    // No fonts gives no value at all, so the caller can tell this from an empty list text.
    EXPECT_EQ(style::embed::format_font_chain({}), std::nullopt);
    // The trailing backslash of the second name is doubled; alone it would escape the closing
    // quote.
    EXPECT_EQ(style::embed::format_font_chain({"A", "B\\"}), "\"A\", \"B\\\\\"");
}

TEST(TypstPreamble, EveryVariantCompiles) {
    SKIP_WITHOUT_TYPST_WORKER();
    test_support::TempDir cache;
    // Puts the package into the cache ahead of the first compile, so that it is found there and
    // not requested.
    write_fixture_package(cache);
    packages::RegistrySettings offline;
    // Points at the local machine, so a lookup that misses the cache cannot quietly fetch from the
    // public registry.
    offline.base = "http://127.0.0.1:9";
    const std::vector<std::function<void(options::PdfRenderOptions&)>> variants{
        [](auto&) {},
        [](auto& o) { o.page_preset = options::PagePreset::A5, o.landscape = true; },
        [](auto& o) { o.page_preset = options::PagePreset::Phone, o.landscape = true; },
        [](auto& o) { o.columns = 3, o.page_footer = true; },
        [](auto& o) { o.font_size = 11; },
        [](auto& o) { o.font_families = {"My \"Font\""}; },
        [](auto& o) { o.card_classes = true; },
    };
    // Calls functions that the source has to define before the body, so a variant that loses one
    // of them fails to compile.
    const std::string body =
        "= Title\n\n- #vantle-checkbox(true) #text(\"done\")\n- #vantle-checkbox(false) #text(\"open\")\n\n"
        "#code_with_line_numbers(\"fn main() {}\\nlet x = 1;\\n\", lang: \"rust\")\n\n#term(\"T\", \"d1\", \"d2\")\n";
    for (std::size_t i = 0; i < variants.size(); ++i) {
        options::PdfRenderOptions o;
        // Keeps the result independent of the fonts installed on the machine. The variant with an
        // unusual font name has to compile all the same.
        o.load_system_fonts = false;
        variants[i](o);
        std::string source = style::embed::embed_preamble(o) + body;
        // The card functions exist when card_classes is on; calling them in the other variants
        // would be an unknown-name error.
        if (o.card_classes) source += "#card-tip[\n#text(\"tip\")\n]\n#card-page-break[\n]\n";
        auto pdf = pdf::compile_markdown_typst_to_pdf(shared_engine(), source, cache.path(), std::nullopt, o, {},
                                                      std::nullopt, offline);
        EXPECT_TRUE(pdf.has_value()) << "variant " << i << ": " << (pdf ? "" : pdf.error().display_chain());
    }
}
