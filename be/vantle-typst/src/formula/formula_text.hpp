#pragma once
// The text steps around the LaTeX-to-Typst math converter: LaTeX normalised before conversion,
// the converted math rewritten after, the statements and batch document that place it, the
// post-processing of the SVG of a page, and short previews for log fields.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantle_typst::formula {

// The version of the `@preview/mitex` package whose scope the converted math is evaluated in.
inline constexpr std::string_view MITEX_VERSION = "0.2.7";

// `\diff` to `\mathrm{d}`, `\Diff` to `\mathrm{D}`, and in the first environment of each
// alignment kind an `&` before the first `=` of every row that has none.
std::string normalize_latex_for_mitex(std::string_view latex);
std::string fix_segment_alignment_markers(std::string_view row);
std::string fix_line_alignment_marker(std::string_view line);

// Every `diff` that stands as a whole word becomes `partial`.
std::string rewrite_mitex_typst_math(std::string_view math);

// The Typst statement evaluating the math in the mitex scope: inline, spaced display (a block
// with room above and below) or plain display.
std::string build_mitex_scope_math_stmt(std::string_view math, bool inline_math, bool spaced);

// One page per item (a page call holding its statement), each as large as its formula plus
// margins, black on transparent.
std::string build_typst_batch_document(const std::vector<std::pair<std::string, bool>>& items,
                                       std::optional<unsigned> font_size);

// Class attributes dropped, `data-math` with the escaped LaTeX at every `<svg ` when asked, and
// black fill and stroke turned into `currentColor`.
std::string post_process_svg(std::string_view svg, std::string_view latex, bool embed_latex);

// One line (line feeds to blanks, carriage returns dropped) cut to at most `limit` bytes at a
// character boundary, with "…" after a cut.
std::string latex_preview(std::string_view text, std::size_t limit);

}  // namespace vantle_typst::formula
