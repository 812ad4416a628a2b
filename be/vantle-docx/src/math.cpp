/*
 * Cuts a formula's LaTeX out of the note as a view, not a copy.
 */
#include "math.hpp"

#include "base/text/white_space.hpp"

namespace vantle_docx::math {

std::string_view math_latex(const md_ast::ast::MdAst& ast, md_ast::ast::NodeId node) {
    auto text = base::text::trim(ast.text_at(ast.tree[node].range()));
    // The length checks keep one "$" from serving as both opening and closing delimiter.
    if (text.size() >= 4 && text.starts_with("$$") && text.ends_with("$$"))
        text = text.substr(2, text.size() - 4);
    else if (text.size() >= 2 && text.starts_with('$') && text.ends_with('$'))
        text = text.substr(1, text.size() - 2);
    return base::text::trim(text);
}

}  // namespace vantle_docx::math
