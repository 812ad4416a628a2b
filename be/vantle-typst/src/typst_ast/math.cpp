// LaTeX formulas as math statements in the mitex scope.

#include "vantle_typst/typst_ast.hpp"

#include "base/log/log.hpp"
#include "base/text/white_space.hpp"
#include "formula/formula_text.hpp"

namespace vantle_typst::typst_ast {

namespace {
constexpr std::string_view LOG_TARGET = "vantle_typst::typst_ast";
}  // namespace

// A failed conversion is an error when strict; otherwise the trimmed LaTeX is shown as raw text,
// with a warning logged. The fallback prints the source as given, not the normalized form sent to
// the engine.
base::Result<Nodes> mitex_math_from(const engine::Conversion& converted, std::string_view latex, bool display,
                                    bool strict) {
    const std::string_view trimmed = base::text::trim(latex);
    if (converted) {
        const std::string math = formula::rewrite_mitex_typst_math(*converted);
        return parse_markup_exprs(formula::build_mitex_scope_math_stmt(math, !display, display));
    }
    if (strict) return base::err::fail(converted.error());
    base::log::warn(LOG_TARGET, "mitex convert failed, fallback to raw: {}", converted.error());
    // Display formulas fall back to a raw block, inline ones to a raw call that stays in the line.
    if (display) return raw_call(trimmed, "latex");
    return str_arg_func("raw", trimmed);
}

base::Result<Nodes> mitex_math_spaced(engine::Engine& engine, std::string_view latex, bool display, bool strict) {
    auto converted = engine.convert({formula::normalize_latex_for_mitex(base::text::trim(latex))});
    // The engine takes a batch, so it can fail as a whole or for the single formula in it; both
    // failures end in the same strict or fallback handling.
    if (!converted) return mitex_math_from(std::unexpected(converted.error().display_chain()), latex, display, strict);
    return mitex_math_from(converted->at(0), latex, display, strict);
}

}  // namespace vantle_typst::typst_ast
