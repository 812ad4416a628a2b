#pragma once
// A note's Markdown exported to the bytes of a DOCX file.

#include <functional>
#include <string>
#include <string_view>

#include "base/err/error.hpp"
#include "vantle_docx/ast_prepare.hpp"

namespace vantle_typst::engine {
class Engine;
}

namespace vantle_docx {

// Takes the bytes of the DOCX file in order, a few kilobytes at a time, as the export makes them;
// a failure ends the export.
using DocxSink = std::function<base::Result<void>(std::string_view bytes)>;

// A note's Markdown exported as a DOCX file whose bytes go to `sink`, so that the export never
// holds the file; formulas are rendered by `formula_engine` (started on the first note that has
// any; when it cannot run they stay as their source text). The note's syntax tree is made and
// walked a block at a time (a row of a top-level table, an item of a top-level list), so the
// export holds the tree of one such part, not the note's. A note nested deeper than 128 levels
// fails with "Markdown nested deeper than 128 levels", and footnotes that refer to footnotes are
// followed eight deep (a reference past that is written as its text). A packing failure, the
// sink's included, comes back as "pack docx"; in both cases the sink may have taken the first
// bytes of the file.
base::Result<void> write_markdown_to_docx(std::string_view markdown, const ast_prepare::DocxExportOptions& options,
                                          vantle_typst::engine::Engine& formula_engine, DocxSink sink);

// The same export's bytes in memory.
base::Result<std::string> render_markdown_to_docx(std::string_view markdown,
                                                  const ast_prepare::DocxExportOptions& options,
                                                  vantle_typst::engine::Engine& formula_engine);

}  // namespace vantle_docx
