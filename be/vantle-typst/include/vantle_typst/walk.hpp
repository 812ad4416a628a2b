#pragma once
// The walker: the prepared tree of a note to the Typst syntax nodes of the document body.

#include "base/err/error.hpp"
#include "vantle_typst/ast_prepare.hpp"
#include "vantle_typst/engine.hpp"
#include "vantle_typst/images.hpp"
#include "vantle_typst/options.hpp"
#include "vantle_typst/typst_ast.hpp"

#include <map>
#include <string>
#include <vector>

namespace vantle_typst::walk {

// Normalised LaTeX of a formula to its conversion, made in one worker trip before the walk.
using Conversions = std::map<std::string, engine::Conversion, std::less<>>;

// The LaTeX of a formula node: its source trimmed, the dollars at both ends removed.
std::string math_text(const md_ast::ast::MdAst& ast, md_ast::ast::NodeId node);

// The normalised LaTeX of every formula of the tree, each once, in document order.
std::vector<std::string> formulas_of(const md_ast::ast::MdAst& ast);

struct WalkOutput {
    typst_ast::Nodes nodes;
    images::RemoteImages remote_images;
};

// Fails only with strict math, at the first formula that does not convert.
base::Result<WalkOutput> walk_to_typst(const ast_prepare::PreparedAst& prepared,
                                       const options::PdfRenderOptions& options, const Conversions& conversions);

}  // namespace vantle_typst::walk
