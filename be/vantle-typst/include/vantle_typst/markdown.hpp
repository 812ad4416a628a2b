#pragma once
// Markdown to Typst: the note's tree walked to nodes after the preamble, printed, formatted and
// checked. Worker trips: one converts every formula of the note, one formats, one checks the
// formatted text.

#include "base/err/error.hpp"
#include "vantle_typst/engine.hpp"
#include "vantle_typst/images.hpp"
#include "vantle_typst/options.hpp"
#include "vantle_typst/typst_ast.hpp"

#include <string>
#include <string_view>

namespace vantle_typst::markdown {

struct MarkdownToTypstOutput {
    std::string source;    // formatted, preamble included
    typst_ast::Node root;  // the markup node before printing
    images::RemoteImages remote_images;
};

base::Result<MarkdownToTypstOutput> markdown_to_typst_ast_with_options(engine::Engine& engine,
                                                                       std::string_view markdown,
                                                                       const options::PdfRenderOptions& options);

// Formatted (the input when the formatter refuses it), without blank lines that would split a
// list, no trailing newline.
std::string format_typst_source(engine::Engine& engine, std::string_view text);

// "- " or "+ " after leading white space, or digits, "." and white space.
bool is_list_item_line(std::string_view line);

}  // namespace vantle_typst::markdown
