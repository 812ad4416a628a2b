// The source text of nodes: their leaves' texts in order.

#include "vantle_typst/typst_ast.hpp"

namespace vantle_typst::typst_ast {

std::string Node::source() const {
    std::string out;
    append_source(out);
    return out;
}

void Node::append_source(std::string& out) const {
    if (!inner) {
        out += text;
        return;
    }
    for (const auto& child : children) child.append_source(out);
}

std::string source_of(const Nodes& nodes) {
    std::string out;
    for (const auto& n : nodes) n.append_source(out);
    return out;
}

}  // namespace vantle_typst::typst_ast
