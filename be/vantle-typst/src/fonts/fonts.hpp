#pragma once
// Fonts of PDF export and formulas: the font configuration handed to the typesetting worker and
// the family chains the generated markup asks for.

#include "vantle_typst/options.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantle_typst::fonts {

// The worker's font configuration: the font folders, scanned in order; the worker's engine then
// adds the installed fonts and its own default fonts (it always adds the installed fonts).
struct FontBundle {
    std::vector<std::filesystem::path> font_dirs;
};

FontBundle load_font_bundle(const options::PdfRenderOptions& options);

// Appends the name unless an equal one is there.
void push_unique(std::vector<std::string>& list, std::string_view name);

// The text font chain of the preamble: the resolved families, "Libertinus Serif",
// "Noto Color Emoji".
std::vector<std::string> font_families_for(const options::PdfRenderOptions& options);
// The code font chain: "Source Code Pro", the resolved families, "Noto Color Emoji".
std::vector<std::string> code_font_families_for(const options::PdfRenderOptions& options);

// "#set text(font: (…), size: {}pt, fill: rgb(0, 0, 0))" with the text chain of the default
// options; the size part only with a size.
std::string text_font_set_rule(std::optional<unsigned> font_size);

}  // namespace vantle_typst::fonts
