/*
 * Parses a note into a tree, applies its extensions, then prunes by the tag "private"; the tree is
 * moved out last, together with both reports.
 */
#include "vantle_typst/ast_prepare.hpp"

#include "md_ast/prune.hpp"

namespace vantle_typst::ast_prepare {

PreparedAst prepare_ast(std::string_view markdown) {
    auto ast = md_ast::ast::MdAst::new_with_options(markdown, md_parser::Options(PARSER_OPTIONS));
    auto ext_report = ast.parse_vantle_ext();
    auto prune_report = md_ast::prune::prune_in_place_by_tags(ast, {"private"});
    return PreparedAst{std::move(ast), std::move(ext_report), std::move(prune_report)};
}

}  // namespace vantle_typst::ast_prepare
