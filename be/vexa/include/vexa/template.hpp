#pragma once
// One parsed template as the registry keeps it: its tree after whitespace control and the
// facts the registry and renderer need without walking the tree again.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vexa/errors.hpp"
#include "vexa/parser/ast.hpp"

namespace vexa {

struct Template {
    std::string name;
    parser::ast::Body nodes;
    // (file name, namespace) per top-level import, in source order.
    std::vector<std::pair<std::string, std::string>> macro_imports;
    // Set by the registry: the templates this one extends, nearest first.
    std::vector<std::string> ancestors;
    std::optional<std::string> path;
    std::optional<std::string> parent;
    std::unordered_map<std::string, parser::ast::MacroDefinition> macros;
    std::unordered_map<std::string, parser::ast::Block> blocks;
    // Set by the registry: per block of this template, its own definition first, then those of
    // the ancestors that define a block of that name, in `ancestors` order.
    std::unordered_map<std::string, std::vector<std::pair<std::string, parser::ast::Block>>> block_chain;

    // Parses `input`, applies whitespace control and collects blocks, macros, imports and the
    // parent. Fails with the parse error, "Block `{}` is duplicated" or "Macro `{}` is duplicated".
    static Result<Template> create(std::string name, std::optional<std::string> path, std::string_view input);
};

}  // namespace vexa
