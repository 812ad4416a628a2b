#pragma once
// The preamble every exported document starts with: the math scope import, the page set-up of
// the options, the text and code fonts, and the fixed rules and functions of the exported look.

#include "vantle_typst/options.hpp"

#include <optional>
#include <string>
#include <vector>

namespace vantle_typst::style::embed {

// The families as Typst string literals joined with ", "; none for no families.
std::optional<std::string> format_font_chain(const std::vector<std::string>& families);

// The preamble for options that `resolve_page` accepts. With `card_classes` on it also defines
// the card functions.
std::string embed_preamble(const options::PdfRenderOptions& options);

}  // namespace vantle_typst::style::embed
