/*
 * Cuts a style text into declarations in one pass, shortening the view piece by piece and copying
 * only the property names.
 */
#include "base/css/declarations.hpp"

#include "base/text/case.hpp"
#include "base/text/white_space.hpp"

namespace base::css {

std::vector<Declaration> split_declarations(std::string_view text) {
    std::vector<Declaration> out;
    while (!text.empty()) {
        auto semi = text.find(';');
        auto piece = base::text::trim(text.substr(0, semi));
        // Moves on before the checks below, so a skipped piece cannot stall the loop; without a
        // semicolon the rest becomes empty and ends it.
        text = semi == std::string_view::npos ? std::string_view{} : text.substr(semi + 1);
        auto colon = piece.find(':');
        if (colon == std::string_view::npos) continue;
        auto value = base::text::trim(piece.substr(colon + 1));
        if (value.empty()) continue;
        out.push_back({base::text::ascii_lowercase(base::text::trim(piece.substr(0, colon))), value});
    }
    return out;
}

}  // namespace base::css
