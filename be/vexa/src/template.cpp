#include "vexa/template.hpp"

#include "vexa/parser/parser.hpp"
#include "vexa/parser/whitespace.hpp"

namespace vexa {

namespace ast = parser::ast;

namespace {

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
    tpl.nodes = parser::whitespace::remove_whitespace(std::move(*parsed));
    if (auto r = collect_blocks(tpl.nodes, tpl.blocks); !r) return fail(std::move(r.error()));

    for (const auto& node : tpl.nodes) {
        if (const auto* macro = std::get_if<ast::node::MacroDefinition>(&node.v)) {
            if (tpl.macros.contains(macro->definition.name))
                return fail(Error("Macro `" + macro->definition.name + "` is duplicated"));
            tpl.macros.emplace(macro->definition.name, macro->definition);
        } else if (const auto* extends = std::get_if<ast::node::Extends>(&node.v)) {
            tpl.parent = extends->name;
        } else if (const auto* import = std::get_if<ast::node::ImportMacro>(&node.v)) {
            tpl.macro_imports.emplace_back(import->file, import->namespace_);
        }
    }
    tpl.name = std::move(name);
    tpl.path = std::move(path);
    return tpl;
}

}  // namespace vexa
