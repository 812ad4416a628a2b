#pragma once
// The note's syntax tree as the PDF export walks it: parsed with the export's parser switches,
// attribute groups attached, private subtrees removed.

#include "md_ast/ast.hpp"

#include <string_view>

namespace vantle_typst::ast_prepare {

// Tables, footnotes, strikethrough, task lists, YAML front matter, math, definition lists.
inline constexpr std::uint32_t PARSER_OPTIONS = 0x149e;

struct PreparedAst {
    md_ast::ast::MdAst ast;
    md_ast::ext_attrs::ParseExtReport ext_report;
    md_ast::ext_attrs::PruneReport prune_report;
};

PreparedAst prepare_ast(std::string_view markdown);

}  // namespace vantle_typst::ast_prepare
