/*
 * Builds the Typst text placed ahead of an exported document. embed_preamble joins parts that
 * depend on the options (page rule, fonts, optional card functions) with a fixed block of rules
 * and helper functions. The order matters, since Typst reads definitions from top to bottom: the
 * code font variable has to be defined before the fixed block that uses it. Font names pass
 * through string_literal, while numbers are formatted straight into the text.
 */
#include "style/embed.hpp"

#include "fonts/fonts.hpp"
#include "formula/formula_text.hpp"
#include "typst_ast/string_literal.hpp"

#include <fmt/format.h>

namespace vantle_typst::style::embed {

namespace {

// Typst code, kept as one raw string. The regex rule puts zero-width spaces between the characters
// of unbroken runs of 16 or more, such as long paths, so that they can wrap.
// code_with_line_numbers drops one empty last line, so "a\nb\n" is numbered 1 and 2 without a
// blank 3. The term function takes a name and any number of definitions, each drawn as its own
// block.
constexpr std::string_view FIXED_BLOCK = R"typ(#set par(leading: 0.8em, spacing: 2em)
#show regex("[A-Za-z0-9._~+/=@:-]{16,}"): it => it.text.clusters().intersperse(sym.zws).join()
#set enum(indent: 1em, numbering: "1.a.i.")
#set list(indent: 1em, marker: (
  text(font: "Libertinus Serif", baseline: -1pt)[•],
  text(font: "Libertinus Serif", baseline: -1pt)[◦],
  text(font: "Libertinus Serif", baseline: -1pt)[▪],
  text(font: "Libertinus Serif", baseline: -1pt)[‣],
))
#let vantle-checkbox(checked) = box(baseline: 0.15em)[#image(if checked { "vantle:/assets/ic--outline-check-box.svg" } else { "vantle:/assets/ic--outline-check-box-outline-blank.svg" }, width: 1em, height: 1em)]
#show link: it => underline(offset: 0.25em, text(fill: rgb("#3a68bf"), it))
#let code_with_line_numbers(content, lang: none) = {
  let lines = content.split("\n")
  if lines.len() > 0 and lines.last() == "" { lines = lines.slice(0, -1) }
  block(width: 100%, fill: rgb("#f5f5f5"), inset: 10pt, radius: 4pt)[
    #set text(font: vantle-code-font)
    #grid(
      columns: (auto, 1fr),
      column-gutter: 1em,
      row-gutter: 0.65em,
      ..lines.enumerate().map(((i, line)) => (
        align(right, text(fill: gray, size: 0.9em)[#(i + 1)]),
        if lang == none { line } else { raw(line, lang: lang) },
      )).flatten()
    )
  ]
}
#show raw: set text(font: vantle-code-font)
#show raw.where(block: false, lang: none): it => box(fill: rgb("#f0f0f0"), inset: (x: 3pt, y: 0pt), outset: (y: 3pt), radius: 2pt, it)
#show raw.where(block: true): it => block(width: 100%, fill: rgb("#fafafa"), stroke: 0.5pt + rgb("#d0d7de"), inset: 1.2em, radius: 3pt, it)
#set quote(block: true)
#show quote.where(block: true): it => block(width: 100%, inset: (left: 12pt, y: 8pt), stroke: (left: 3pt + rgb("#d0d7de")))[
  #set par(spacing: 0.55em, leading: 0.72em)
  #set text(fill: rgb("#57606a"))
  #it.body
]
#set table(stroke: 0.5pt + rgb("#d0d7de"), inset: (x: 10pt, y: 7pt))
#show table: it => align(center, block(width: 100%, above: 1.5em, below: 1.5em, it))
#show heading.where(level: 1): set block(above: 2.5em, below: 1.8em)
#show heading.where(level: 2): set block(above: 2.3em, below: 1.65em)
#show heading.where(level: 3): set block(above: 2.1em, below: 1.5em)
#show heading.where(level: 4): set block(above: 1.9em, below: 1.3em)
#show heading.where(level: 5): set block(above: 1.7em, below: 1.15em)
#show heading.where(level: 6): set block(above: 1.5em, below: 1em)
#let term(name, ..definitions) = {
  block(width: 100%, above: 1.5em, below: 0.7em, text(weight: "semibold", style: "italic", name))
  for definition in definitions.pos() {
    block(above: 1em, stroke: (left: 2pt + rgb("#d0d7de")), inset: (left: 10pt, top: 1pt, bottom: 2pt), definition)
  }
}
)typ";

// One content argument each, drawn as a plain framed block; the page break starts a new page.
constexpr std::string_view CARD_FUNCTIONS =
    R"typ(#let vantle-card(body, fill: none) = block(width: 100%, inset: 12pt, radius: 4pt, fill: fill, stroke: 0.5pt + rgb("#d0d7de"), body)
#let card-tip(body) = vantle-card(body, fill: rgb("#eef7ee"))
#let card-note(body) = vantle-card(body, fill: rgb("#eef3fb"))
#let card-cover(body) = vantle-card(body)
#let card-quote(body) = vantle-card(body, fill: rgb("#f6f8fa"))
#let card-shicai(body) = vantle-card(body, fill: rgb("#fdf6e3"))
#let card-page-break(body) = { pagebreak(weak: true); body }
)typ";

// Writes the page rule one argument per line. Two columns on landscape A4 give paper "a4",
// flipped, the margin and `columns: 2`, followed by a separate rule for the gutter.
std::string page_rule(const options::PdfRenderOptions& options, const options::PageGeometry& page) {
    using options::PagePreset;
    std::string out = "#set page(\n";
    switch (options.page_preset) {
        case PagePreset::A5: out += "  paper: \"a5\",\n"; break;
        case PagePreset::A4: out += "  paper: \"a4\",\n"; break;
        case PagePreset::Phone:
        // These presets have no paper name here, so their size is written in millimetres as the
        // geometry gives it.
        case PagePreset::Custom: out += fmt::format("  width: {}mm,\n  height: {}mm,\n", page.width_mm, page.height_mm);
    }
    // A named paper is upright by default and has to be flipped for landscape; a size written out
    // gets no such flag.
    if ((options.page_preset == PagePreset::A5 || options.page_preset == PagePreset::A4) && page.landscape)
        out += "  flipped: true,\n";
    out += fmt::format("  margin: {}mm,\n", page.margin_mm);
    if (page.columns >= 2) out += fmt::format("  columns: {},\n", page.columns);
    // The footer shows the current page and the total, as in "3 / 12". Counters can be read only
    // where their place in the document is known, hence `context`.
    if (options.page_footer)
        out +=
            "  footer: context {\n    align(center, text(size: 9pt)[#counter(page).display() / "
            "#counter(page).final().first()])\n  },\n";
    out += ")";
    if (page.columns >= 2) out += "\n#set columns(gutter: 1.2em)";
    if (options.heading_numbering) out += "\n#set heading(numbering: \"1.\")";
    return out + "\n";
}

}  // namespace

// Gives the list without brackets, so callers add the parentheses. Order is kept, as Typst tries
// the families from first to last.
std::optional<std::string> format_font_chain(const std::vector<std::string>& families) {
    if (families.empty()) return std::nullopt;
    std::string out;
    for (const auto& family : families) {
        if (!out.empty()) out += ", ";
        out += typst_ast::string_literal(family);
    }
    return out;
}

std::string embed_preamble(const options::PdfRenderOptions& options) {
    // The fallback geometry keeps this function free of errors; render_markdown_file_to_pdf
    // refuses unresolvable options before it converts anything. The paper name still follows the
    // preset.
    const auto page = options::resolve_page(options).value_or(options::PageGeometry{210, 297, 20, 1, false});
    std::string out = fmt::format("#import \"@preview/mitex:{}\": mitex-scope\n", formula::MITEX_VERSION);
    out += page_rule(options, page);
    std::string text_args =
        fmt::format("font: ({})", format_font_chain(fonts::font_families_for(options)).value_or(""));
    // Without a size in the options the argument is left out and Typst's own default applies.
    if (options.font_size) text_args += fmt::format(", size: {}pt", *options.font_size);
    out += fmt::format("#set text({})\n", text_args);
    // Keeps equations in one math font whatever families the text rule names.
    out +=
        fmt::format("#show math.equation: set text(font: {})\n", typst_ast::string_literal("New Computer Modern Math"));
    // Must come before FIXED_BLOCK, whose raw text rules and numbered code blocks refer to this
    // variable.
    out += fmt::format("#let vantle-code-font = ({})\n",
                       format_font_chain(fonts::code_font_families_for(options)).value_or(""));
    out += FIXED_BLOCK;
    // Added only on request, so a document that calls a card function needs `card_classes` on.
    if (options.card_classes) out += CARD_FUNCTIONS;
    return out + "\n";
}

}  // namespace vantle_typst::style::embed
