/*
 * Orders font families for the generated markup: resolved families are joined with fixed
 * fallbacks, and a name keeps its first position when it comes up again. The text chain is also
 * written out as a Typst set rule.
 */
#include "fonts/fonts.hpp"

#include "fonts/resolve.hpp"
#include "typst_ast/string_literal.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vantle_typst::fonts {

FontBundle load_font_bundle(const options::PdfRenderOptions& options) { return FontBundle{options.font_dirs}; }

// Accepts an empty name, unlike the function of the same name in `resolve`.
void push_unique(std::vector<std::string>& list, std::string_view name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.emplace_back(name);
}

std::vector<std::string> font_families_for(const options::PdfRenderOptions& options) {
    std::vector<std::string> chain;
    for (const auto& family : resolve::resolve_font_family_names(options)) push_unique(chain, family);
    // The fallbacks come last so that they serve only glyphs the resolved families lack.
    push_unique(chain, "Libertinus Serif");
    push_unique(chain, "Noto Color Emoji");
    return chain;
}

std::vector<std::string> code_font_families_for(const options::PdfRenderOptions& options) {
    std::vector<std::string> chain{"Source Code Pro"};
    for (const auto& family : resolve::resolve_font_family_names(options)) push_unique(chain, family);
    push_unique(chain, "Noto Color Emoji");
    return chain;
}

std::string text_font_set_rule(std::optional<unsigned> font_size) {
    std::string families;
    for (const auto& family : font_families_for(options::PdfRenderOptions{})) {
        if (!families.empty()) families += ", ";
        families += typst_ast::string_literal(family);
    }
    // The size part brings its own comma and space, so leaving it out keeps the rule well formed.
    const std::string size = font_size ? fmt::format("size: {}pt, ", *font_size) : std::string();
    return fmt::format("#set text(font: ({}), {}fill: rgb(0, 0, 0))", families, size);
}

}  // namespace vantle_typst::fonts
