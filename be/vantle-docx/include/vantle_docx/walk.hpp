#pragma once
// The prepared syntax tree of one note walked into a DOCX document and packed.

#include <cstdint>
#include <map>
#include <string>

#include "base/err/error.hpp"
#include "md_ast/ast.hpp"
#include "vantle_docx/ast_prepare.hpp"
#include "vantle_docx/writer.hpp"

namespace vantle_typst::engine {
class Engine;
}

namespace vantle_docx::walk {

struct WalkContext {
    const ast_prepare::DocxExportOptions& options;
    // The typesetting worker that renders the note's formulas in one batch.
    vantle_typst::engine::Engine& formula_engine;
    std::map<std::string, md_ast::ast::NodeId> footnote_defs;   // first definition of a label
    std::map<std::uint64_t, writer::Picture> formula_pics;      // key to picture
    std::map<md_ast::ast::NodeId, std::uint64_t> formula_keys;  // math node to key

    WalkContext(const ast_prepare::DocxExportOptions& opts, vantle_typst::engine::Engine& engine)
        : options(opts), formula_engine(engine) {}
};

// Indexes footnotes, renders formulas, builds the document and packs it; a packing failure
// comes back as "pack docx".
base::Result<std::string> walk_to_docx(const ast_prepare::PreparedAst& prepared, WalkContext& ctx);

}  // namespace vantle_docx::walk

namespace vantle_docx {

// A note's Markdown to the bytes of a DOCX file; formulas are rendered by `formula_engine`
// (started on the first note that has any; when it cannot run they stay as their source text).
base::Result<std::string> render_markdown_to_docx(std::string_view markdown,
                                                  const ast_prepare::DocxExportOptions& options,
                                                  vantle_typst::engine::Engine& formula_engine);

}  // namespace vantle_docx
