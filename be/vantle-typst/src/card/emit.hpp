#pragma once
// Theme card functions named by an element's classes.

#include <optional>
#include <string>

#include "md_ast/ext_attrs.hpp"

namespace vantle_typst::card::emit {

// The card function of the first class that names one ("tip" gives "card-tip", "note",
// "cover", "quote", "shicai" likewise, "pagebreak" and "page-break" give "card-page-break";
// classes compared in ASCII lower case); none when no class does.
std::optional<std::string> theme_fn_for_classes(const md_ast::ext_attrs::WordList& classes);

}  // namespace vantle_typst::card::emit
