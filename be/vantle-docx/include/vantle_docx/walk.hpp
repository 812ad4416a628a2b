#pragma once
// The prepared syntax tree of one note walked into a DOCX document and packed.

#include <cstdint>
#include <map>
#include <string>

#include "base/err/error.hpp"
#include "md_ast/ast.hpp"
#include "vantle_docx/ast_prepare.hpp"
#include "vantle_docx/formulas.hpp"
#include "vantle_docx/writer.hpp"

namespace vantle_docx::walk {

struct WalkContext {
    const ast_prepare::DocxExportOptions& options;
    // Renders the note's formulas; none: formulas stay as their source text.
    math::FormulaBatchRenderer formula_renderer;
    std::map<std::string, md_ast::ast::NodeId> footnote_defs;   // first definition of a label
    std::map<std::uint64_t, writer::Picture> formula_pics;       // key to picture
    std::map<md_ast::ast::NodeId, std::uint64_t> formula_keys;  // math node to key

    explicit WalkContext(const ast_prepare::DocxExportOptions& opts, math::FormulaBatchRenderer renderer = {})
        : options(opts), formula_renderer(std::move(renderer)) {}
};

// Indexes footnotes, renders formulas, builds the document and packs it; a packing failure
// comes back as "pack docx".
base::Result<std::string> walk_to_docx(const ast_prepare::PreparedAst& prepared, WalkContext& ctx);

}  // namespace vantle_docx::walk

namespace vantle_docx {

// A note's Markdown to the bytes of a DOCX file.
base::Result<std::string> render_markdown_to_docx(std::string_view markdown,
                                                  const ast_prepare::DocxExportOptions& options,
                                                  math::FormulaBatchRenderer formula_renderer = {});

}  // namespace vantle_docx
