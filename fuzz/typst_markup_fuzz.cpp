// Fuzzes the Typst markup side of the PDF export: the input is parsed as Typst markup, whose tree
// must print back to the input byte for byte through both the source and the serialiser (and give
// a plain text); and it is turned into text runs, whose Typst must parse without an error node,
// and whose plain text must be the input when the input holds no marker. A difference aborts.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "vantle_typst/typst_ast.hpp"

namespace {

namespace ast = vantle_typst::typst_ast;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "typst markup fuzz: %s\n", what);
    std::abort();
}

bool has_error(const ast::Nodes& nodes) {
    std::vector<const ast::Node*> open;
    for (const auto& n : nodes) open.push_back(&n);
    while (!open.empty()) {
        const ast::Node* node = open.back();
        open.pop_back();
        if (node->kind == ast::Kind::Error) return true;
        for (const auto& child : node->children) open.push_back(&child);
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const ast::Nodes nodes = ast::parse_markup_exprs(text);
    if (ast::source_of(nodes) != text) fail("the parse lost or changed bytes");
    std::string printed;
    for (const auto& n : nodes) ast::emit_node(n, printed);
    if (printed != text) fail("the serialiser changed the parsed text");
    (void)ast::plain_text_from_nodes(nodes);

    const std::string runs = ast::source_of(ast::text_nodes(text));
    const ast::Nodes reparsed = ast::parse_markup_exprs(runs);
    if (ast::source_of(reparsed) != runs) fail("the parse of text runs lost bytes");
    if (has_error(reparsed)) fail("text runs do not parse cleanly");
    const bool markers =
        text.find_first_of("~^") != std::string_view::npos || text.find("==") != std::string_view::npos;
    if (!markers && ast::plain_text_from_nodes(reparsed) != text) fail("the plain text of a plain run differs");
    return 0;
}
