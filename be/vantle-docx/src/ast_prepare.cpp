/*
 * Parses a note's Markdown into a syntax tree, reads its extension attributes and then prunes the
 * subtrees with excluded tags.
 */
#include "vantle_docx/ast_prepare.hpp"

#include <algorithm>

#include "md_ast/prune.hpp"

namespace vantle_docx::ast_prepare {

PreparedAst prepare_ast(std::string_view markdown, const DocxExportOptions& options) {
    auto ast = md_ast::ast::MdAst::new_with_options(markdown, md_parser::Options(kParserOptions));
    auto ext_report = ast.parse_vantle_ext();
    std::optional<md_ast::ext_attrs::PruneReport> prune_report;
    // A list that is empty or holds only empty tags prunes nothing and leaves the report unset.
    if (std::any_of(options.exclude_tags.begin(), options.exclude_tags.end(),
                    [](const std::string& tag) { return !tag.empty(); }))
        prune_report = md_ast::prune::prune_in_place_by_tags(ast, options.exclude_tags);
    return PreparedAst{std::move(ast), std::move(ext_report), std::move(prune_report)};
}

}  // namespace vantle_docx::ast_prepare
