/*
 * Turns template source into a `Template`: the text is parsed, whitespace is trimmed from the
 * tree, and blocks, macros, the parent and macro imports are indexed from it. Duplicate block or
 * macro names fail here. Parents and imports are kept by name only, so they need not exist yet.
 */
#include "vexa/template.hpp"

#include "parser/parser.hpp"
#include "parser/whitespace.hpp"
#include "template_tree.hpp"

namespace vexa {

namespace ast = parser::ast;

namespace {

// Descends only into block bodies, so a block inside another kind of node is not collected. The
// outer block is entered before its body is walked, which makes a nested block of the same name a
// duplicate.
Result<void> collect_blocks(const ast::Body& nodes, std::unordered_map<std::string, ast::Block>& blocks) {
    for (const auto& node : nodes) {
        const auto* block = std::get_if<ast::node::Block>(&node.v);
        if (block == nullptr) continue;
        if (blocks.contains(block->block.name)) return fail(Error("Block `" + block->block.name + "` is duplicated"));
        blocks.emplace(block->block.name, block->block);
        if (auto r = collect_blocks(block->block.body, blocks); !r) return r;
    }
    return {};
}

}  // namespace

Result<Template> Template::create(std::string name, std::optional<std::string> path, std::string_view input) {
    auto parsed = parser::parse(input);
    if (!parsed) return fail(Error::from_base(parsed.error()));

    Template tpl;
    auto tree = std::make_shared<TemplateTree>();
    // Trimming comes before indexing because the maps hold copies of the nodes.
    tree->nodes = parser::whitespace::remove_whitespace(std::move(*parsed));
    if (auto r = collect_blocks(tree->nodes, tree->blocks); !r) return fail(std::move(r.error()));

    for (const auto& node : tree->nodes) {
        if (const auto* macro = std::get_if<ast::node::MacroDefinition>(&node.v)) {
            if (tree->macros.contains(macro->definition.name))
                return fail(Error("Macro `" + macro->definition.name + "` is duplicated"));
            tree->macros.emplace(macro->definition.name, macro->definition);
        } else if (const auto* extends = std::get_if<ast::node::Extends>(&node.v)) {
            tpl.parent = extends->name;
        } else if (const auto* import = std::get_if<ast::node::ImportMacro>(&node.v)) {
            tpl.macro_imports.emplace_back(import->file, import->namespace_);
        }
    }
    tpl.name = std::move(name);
    tpl.path = std::move(path);
    tpl.tree = std::move(tree);
    // Starts empty; the engine fills it once ancestors can be resolved.
    tpl.block_chain = std::make_shared<const BlockChains>();
    return tpl;
}

}  // namespace vexa
