#pragma once
// Formulas of the note: their LaTeX text.

#include <string_view>

#include "md_ast/ast.hpp"

namespace vantle_docx::math {

// The node's source text without its "$$" or "$" delimiters, trimmed.
std::string_view math_latex(const md_ast::ast::MdAst& ast, md_ast::ast::NodeId node);

}  // namespace vantle_docx::math
