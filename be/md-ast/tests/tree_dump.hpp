#pragma once
// A compact text form of a syntax tree for comparing against expected shapes.

#include <string>

#include "md_ast/ast.hpp"

namespace md_ast::testing {

// Children in brackets; Text leaves as "T'text'", markers as "M:Kind", containers and other
// leaves by kind name, "+" after a node that carries attributes (its classes and tags follow).
std::string dump(const ast::MdAst& ast, ast::NodeId top);
inline std::string dump(const ast::MdAst& ast) { return dump(ast, ast.tree.root()); }

}  // namespace md_ast::testing
