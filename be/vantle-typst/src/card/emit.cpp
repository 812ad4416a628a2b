/*
 * Looks an element's classes up in a fixed table and answers the matching card function's name as
 * a string of its own.
 */
#include "card/emit.hpp"

#include <string_view>
#include <utility>

namespace vantle_typst::card::emit {

std::optional<std::string> theme_fn_for_classes(const md_ast::ext_attrs::WordList& classes) {
    static constexpr std::pair<std::string_view, std::string_view> CARDS[] = {{"tip", "card-tip"},
                                                                              {"note", "card-note"},
                                                                              {"cover", "card-cover"},
                                                                              {"quote", "card-quote"},
                                                                              {"shicai", "card-shicai"},
                                                                              {"pagebreak", "card-page-break"},
                                                                              {"page-break", "card-page-break"}};
    // The classes form the outer loop, so their order decides, not the table's: "note tip" gives
    // "card-note" although "tip" stands first in the table.
    for (const std::string_view name : classes) {
        std::string lower(name);
        // Folds A to Z only, independent of the locale: "Page-Break" becomes "page-break" and
        // matches.
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        for (const auto& [cls, fn] : CARDS)
            if (lower == cls) return std::string(fn);
    }
    return std::nullopt;
}

}  // namespace vantle_typst::card::emit
