#pragma once
// The parts of a template only the parser, registry and renderer read.

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "parser/ast.hpp"
#include "vexa/template.hpp"

namespace vexa {

struct TemplateTree {
    parser::ast::Body nodes;
    std::unordered_map<std::string, parser::ast::MacroDefinition> macros;
    std::unordered_map<std::string, parser::ast::Block> blocks;
};

struct BlockChains {
    std::unordered_map<std::string, std::vector<std::pair<std::string, parser::ast::Block>>> by_block;
};

}  // namespace vexa
