#pragma once
// Per template of a render, the macro namespaces it can call and where their definitions are.

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "template_tree.hpp"
#include "vexa/errors.hpp"
#include "vexa/template.hpp"

namespace vexa {
class Vexa;
}

namespace vexa::renderer {

class MacroCollection {
public:
    static Result<MacroCollection> from_original_template(const Template& tpl, const Vexa& engine);

    Result<void> add_macros_from_template(const Vexa& engine, const Template& tpl);

    struct Found {
        const Template* holder;  // the template that defines the macro
        const parser::ast::MacroDefinition* definition;
    };
    Result<Found> lookup_macro(std::string_view template_name, std::string_view namespace_,
                               std::string_view macro_name) const;

private:
    // namespace → the template holding the macros
    using Namespaces = std::unordered_map<std::string_view, const Template*>;
    std::unordered_map<std::string_view, Namespaces> by_template_;
    // Templates whose map is being built: a file met again while its own imports are read
    // (files importing each other) is taken as loaded.
    std::unordered_set<std::string_view> loading_;
};

}  // namespace vexa::renderer
