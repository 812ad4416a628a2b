/*
 * Pins the text a formula passes through: LaTeX prepared for conversion, the converted math
 * patched, wrapped into Typst statements or batch pages, and the finished SVG rewritten. The tests
 * compare whole output strings, so a changed space or newline in a generator fails them. The batch
 * test also depends on the process environment, which it changes and then restores.
 */
#include "formula/formula_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

using namespace vantle_typst::formula;

TEST(FormulaText, NormaliseBeforeConversion) {
    // In an aligned block, a row holding a bare = gets & before it: "a = b" becomes "a &= b",
    // while "a &= b" and the lone "z" stay. A newline goes before \end unless one is there. With
    // two blocks in a row the first is rewritten and the second kept, and a block without its \end
    // is left as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"x \\diff y", "x \\mathrm{d} y"},
        {"\\Diff f", "\\mathrm{D} f"},
        {"\\diffx", "\\mathrm{d}x"},
        {"\\begin{aligned} a = b \\\\ c = d \\end{aligned}", "\\begin{aligned} a &= b \\\\ c &= d \n\\end{aligned}"},
        {"\\begin{aligned} a &= b \\\\ c = d\n\\end{aligned}", "\\begin{aligned} a &= b \\\\ c &= d\n\\end{aligned}"},
        {"\\begin{aligned}a=b\\end{aligned}\\begin{aligned}c=d\\end{aligned}",
         "\\begin{aligned}a&=b\n\\end{aligned}\\begin{aligned}c=d\\end{aligned}"},
        {"\\begin{gather}x = 1\nz\\end{gather}", "\\begin{gather}x &= 1\nz\n\\end{gather}"},
        {"\\begin{split}a=b", "\\begin{split}a=b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_latex_for_mitex(in), out) << in;
}

TEST(FormulaText, DiffAsAWholeWordBecomesPartial) {
    // Letters and the underscore next to diff keep it from matching, but the bytes of an accented
    // letter do not. The literals are split after \xa9 because a following d is a hex digit and
    // would be read as part of the escape.
    const std::pair<std::string, std::string> cases[] = {
        {"diff x", "partial x"},
        {"frac(diff f, diff x)", "frac(partial f, partial x)"},
        {"diffs", "diffs"},
        {"x_diff", "x_diff"},
        {"mydiff", "mydiff"},
        {"\xc3\xa9"
         "diff\xc3\xa9",
         "\xc3\xa9"
         "partial\xc3\xa9"},
        {"diff", "partial"},
        {"diffdiff", "diffdiff"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(rewrite_mitex_typst_math(in), out) << in;
}

TEST(FormulaText, Statements) {
    EXPECT_EQ(build_mitex_scope_math_stmt("a \\ \"b\"", true, true),
              "$#eval(\"$\" + \"a \\\\ \\\"b\\\"\" + \"$\", scope: mitex-scope)$");
    EXPECT_EQ(build_mitex_scope_math_stmt("x", false, true),
              "#{\n  let m = eval(\"$\" + \"x\" + \"$\", scope: mitex-scope)\n"
              "  block(width: 100%, above: 1.8em, below: 1.8em, math.equation(block: true, m))\n}");
    // The last argument matters for display math here: false drops the block with its 1.8em
    // spacing and leaves the bare equation.
    EXPECT_EQ(build_mitex_scope_math_stmt("x", false, false),
              "#{\n  let m = eval(\"$\" + \"x\" + \"$\", scope: mitex-scope)\n  math.equation(block: true, m)\n}");
}

TEST(FormulaText, BatchDocumentPagesAndMargins) {
    // A locale without CJK defaults, put back afterwards.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    // LC_ALL and LC_MESSAGES take precedence over LANG, so they must be cleared for the C locale
    // to count.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* old = std::getenv(name);
        // The value is copied because getenv's pointer may not survive the changes below; nullopt
        // keeps an unset variable apart from an empty one.
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::unsetenv(name);
    }
    ::setenv("LANG", "C", 1);
    // One page per formula, in input order; the inline one gets margins of 2pt and 4pt, the
    // display one 4pt and 12pt.
    EXPECT_EQ(build_typst_batch_document({{"x", true}, {"y", false}}, 12u),
              "#import \"@preview/mitex:0.2.7\": mitex-scope\n"
              "#set text(font: (\"Libertinus Serif\", \"Noto Color Emoji\"), size: 12pt, fill: rgb(0, 0, 0))\n"
              "#page(width: auto, height: auto, margin: (x: 2pt, y: 4pt), fill: none)[\n"
              "$#eval(\"$\" + \"x\" + \"$\", scope: mitex-scope)$\n"
              "]\n"
              "#page(width: auto, height: auto, margin: (x: 4pt, y: 12pt), fill: none)[\n"
              "#{\n  let m = eval(\"$\" + \"y\" + \"$\", scope: mitex-scope)\n  math.equation(block: true, m)\n}\n"
              "]\n");
    // Reached even after a mismatch, since EXPECT_EQ does not leave the test.
    for (const auto& [name, value] : saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

TEST(FormulaText, SvgPostProcessing) {
    const std::string svg =
        "<svg class=\"typst-doc\" width=\"1\"><path fill=\"#000000\" stroke=\"#000000\" class=\"x\"/>"
        "<g class=\"typst-text\" fill=\"#ff0000\"/><svg class=\"inner\"/></svg>";
    // Black turns into currentColor while #ff0000 stays, the nested svg also gets data-math, and
    // \r\n collapses into a single &#10;.
    EXPECT_EQ(
        post_process_svg(svg, "a<b \"q\"\r\nc&d", true),
        "<svg data-math=\"a&lt;b &quot;q&quot;&#10;c&amp;d\" width=\"1\"><path fill=\"currentColor\" "
        "stroke=\"currentColor\"/><g fill=\"#ff0000\"/><svg data-math=\"a&lt;b &quot;q&quot;&#10;c&amp;d\"/></svg>");
    EXPECT_EQ(post_process_svg("<svg class=\"typst-doc\" width=\"1\"/>", "x", false), "<svg  width=\"1\"/>");
}

// Long formulas and their drawings: each replacement used to move the rest of the text, so a
// million of them did not finish.
TEST(FormulaText, LongInputsAreRewrittenInOnePass) {
    auto repeat = [](std::string_view part, std::size_t n) {
        std::string out;
        out.reserve(part.size() * n);
        for (std::size_t i = 0; i < n; ++i) out += part;
        return out;
    };
    constexpr std::size_t n = 1'000'000;
    // The 12-byte pair grows to 22 bytes, so 12 MB of input becomes 22 MB.
    EXPECT_EQ(normalize_latex_for_mitex(repeat("\\diff \\Diff ", n)), repeat("\\mathrm{d} \\mathrm{D} ", n));
    EXPECT_EQ(post_process_svg("<svg class=\"d\">" + repeat("<path fill=\"#000000\" stroke=\"#000000\" class=\"x\"/>", n) +
                                   "<svg class=\"i\"/></svg>",
                               "x", true),
              "<svg data-math=\"x\">" + repeat("<path fill=\"currentColor\" stroke=\"currentColor\"/>", n) +
                  "<svg data-math=\"x\"/></svg>");
}

TEST(FormulaText, PreviewCutsAtACharacterBoundary) {
    std::string latex(159, 'a');
    latex += "\xe2\x88\x91";  // three bytes from byte 159
    latex += std::string(38, 'b');
    // Byte 160 lies inside the three-byte sign, so the cut moves back to 159 and the whole sign is
    // dropped.
    EXPECT_EQ(latex_preview(latex, 160), std::string(159, 'a') + "\u2026");
    EXPECT_EQ(latex_preview("a\r\nb", 160), "a b");
    // Exactly 160 bytes still fit, so no ellipsis is added.
    EXPECT_EQ(latex_preview(std::string(160, 'x'), 160), std::string(160, 'x'));
}
