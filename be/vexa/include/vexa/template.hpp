#pragma once
// One parsed template as the registry keeps it: its tree after whitespace control and the
// facts the registry and renderer need without walking the tree again.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexa/errors.hpp"

namespace vexa {

// The parsed tree with its blocks and macros; immutable once parsed.
struct TemplateTree;
// Per block of a template, its own definition first, then those of the ancestors that define it.
struct BlockChains;

struct Template {
    std::string name;
    // (file name, namespace) per top-level import, in source order.
    std::vector<std::pair<std::string, std::string>> macro_imports;
    // Set by the registry: the templates this one extends, nearest first.
    std::vector<std::string> ancestors;
    std::optional<std::string> path;
    std::optional<std::string> parent;
    // Shared by every copy of the template, so copying a registry does not copy trees.
    std::shared_ptr<const TemplateTree> tree;
    // Set by the registry, in `ancestors` order.
    std::shared_ptr<const BlockChains> block_chain;

    // Parses `input`, applies whitespace control and collects blocks, macros, imports and the
    // parent. Fails with the parse error, "Block `{}` is duplicated" or "Macro `{}` is duplicated".
    static Result<Template> create(std::string name, std::optional<std::string> path, std::string_view input);
};

}  // namespace vexa
