/*
 * Writes a syntax tree as one line of text, so that tests can compare whole shapes with a string
 * comparison. `dump` appends to a single string during one walk, adding a node's name and
 * attributes when it opens and its closing bracket when it ends. The names come from tables
 * indexed by the numeric value of each kind.
 */
#include "tree_dump.hpp"

namespace md_ast::testing {

namespace {

const char* container_name(ast::ContainerKind k) {
    // The order must follow the enumerator values from zero. A kind added in the middle of the
    // enum shifts later names, and one past the end reads outside the table.
    static const char* const names[] = {"Paragraph",
                                        "Heading",
                                        "BlockQuote",
                                        "CodeBlock",
                                        "HtmlBlock",
                                        "List",
                                        "Item",
                                        "FootnoteDefinition",
                                        "DefinitionList",
                                        "DefinitionListTitle",
                                        "DefinitionListDefinition",
                                        "Table",
                                        "TableHead",
                                        "TableRow",
                                        "TableCell",
                                        "Emphasis",
                                        "Strong",
                                        "Strikethrough",
                                        "Superscript",
                                        "Subscript",
                                        "Link",
                                        "Image",
                                        "MetadataBlock",
                                        "ExtSpan"};
    return names[static_cast<int>(k)];
}
const char* leaf_name(ast::LeafKind k) {
    static const char* const names[] = {"Text",      "Code",       "InlineMath",        "DisplayMath",
                                        "Html",      "InlineHtml", "FootnoteReference", "SoftBreak",
                                        "HardBreak", "Rule",       "TaskListMarker"};
    return names[static_cast<int>(k)];
}
const char* marker_name(ast::MarkerKind k) {
    static const char* const names[] = {"Brace", "Key", "Equals", "Value", "SectionMark", "Tag", "Class"};
    return names[static_cast<int>(k)];
}

}  // namespace

std::string dump(const ast::MdAst& ast, ast::NodeId top) {
    std::string out;
    ast.tree.traverse(top, [&](ast::NodeId id, bool opening) {
        const ast::AstNode& n = ast.tree[id];
        if (!opening) {
            // This is the same test that wrote the "[" at the opening, so brackets stay paired and
            // a childless node gets none.
            if (ast.tree.first_child(id) != ast::kNoNode) out += "]";
            return;
        }
        // A space separates siblings; the first node and the first child after "[" need none.
        if (!out.empty() && out.back() != '[') out += ' ';
        // A node is taken to be a container, a leaf or a marker, so the last branch uses
        // `marker()` without a check.
        if (const auto* c = n.container())
            out += container_name(c->kind);
        else if (const auto* l = n.leaf()) {
            // Text is cut from the source by range, so an entity such as "&amp;" appears as
            // written.
            if (l->kind == ast::LeafKind::Text)
                out += "T'" + std::string(ast.text_at(n.range())) + "'";
            else
                out += leaf_name(l->kind);
        } else
            out += std::string("M:") + marker_name(n.marker()->kind);
        if (const auto* ext = n.ext()) {
            // The "+" appears even without classes or tags, for example when a group has only
            // key=value pairs, which are not printed. Class "a" with tag "t" gives "+.a#t".
            out += "+";
            for (const std::string_view c : ext->classes) (out += ".") += c;
            for (const std::string_view t : ext->tags) (out += "#") += t;
        }
        if (ast.tree.first_child(id) != ast::kNoNode) out += "[";
    });
    return out;
}

}  // namespace md_ast::testing
