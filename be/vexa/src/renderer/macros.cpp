/*
 * Works out which macro namespaces a template may call and finds a macro's definition through
 * them. add_macros_from_template fills by_template_ by recursing through imports and then
 * ancestors, and lookup_macro reads that map, so a template must be added before its macros are
 * looked up. Keys and entries refer into the templates themselves, which must therefore outlive
 * the collection.
 */
#include "renderer/macros.hpp"

#include "template_tree.hpp"
#include "vexa/vexa.hpp"

namespace vexa::renderer {

Result<MacroCollection> MacroCollection::from_original_template(const Template& tpl, const Vexa& engine) {
    MacroCollection collection;
    if (auto r = collection.add_macros_from_template(engine, tpl); !r) return fail(std::move(r.error()));
    return collection;
}

Result<void> MacroCollection::add_macros_from_template(const Vexa& engine, const Template& tpl) {
    std::string_view name = tpl.name;
    if (by_template_.contains(name) || loading_.contains(name)) return {};
    loading_.insert(name);

    Namespaces namespaces;
    if (!tpl.tree->macros.empty()) namespaces.insert_or_assign(std::string_view("self"), &tpl);
    for (const auto& [file, ns] : tpl.macro_imports) {
        auto it = engine.templates.find(file);
        if (it == engine.templates.end()) return fail(Error::template_not_found(file));
        const Template& imported = it->second;
        namespaces.insert_or_assign(std::string_view(ns), &imported);
        if (auto r = add_macros_from_template(engine, imported); !r) return r;
        // An import still being loaded has no map yet, so there is nothing to merge from it.
        // try_emplace keeps a namespace this template already has, whereas insert_or_assign above
        // lets its own import replace one merged earlier.
        if (auto found = by_template_.find(imported.name); found != by_template_.end()) {
            for (const auto& [import_ns, entry] : found->second) namespaces.try_emplace(import_ns, entry);
        }
    }
    loading_.erase(name);
    // The map is stored before the ancestors are read, since at(name) below needs the entry.
    by_template_.insert_or_assign(name, std::move(namespaces));

    for (const auto& ancestor : tpl.ancestors) {
        auto it = engine.templates.find(ancestor);
        if (it == engine.templates.end()) return fail(Error::template_not_found(ancestor));
        if (auto r = add_macros_from_template(engine, it->second); !r) return r;
        auto parent = by_template_.find(it->second.name);
        if (parent == by_template_.end()) continue;
        auto& own = by_template_.at(name);
        // A parent only adds namespaces that are missing: if both have `self`, the child's stays.
        for (const auto& [parent_ns, entry] : parent->second) own.try_emplace(parent_ns, entry);
    }
    return {};
}

Result<MacroCollection::Found> MacroCollection::lookup_macro(std::string_view template_name,
                                                             std::string_view namespace_,
                                                             std::string_view macro_name) const {
    auto tpl = by_template_.find(template_name);
    const Namespaces* namespaces = tpl == by_template_.end() ? nullptr : &tpl->second;
    auto ns = namespaces ? namespaces->find(namespace_) : Namespaces::const_iterator();
    // The null test must come first: without a namespace map, ns is a default iterator and
    // namespaces->end() would follow a null pointer.
    if (namespaces == nullptr || ns == namespaces->end()) {
        return fail(Error("Macro namespace `" + std::string(namespace_) + "` was not found in template `" +
                          std::string(template_name) + "`. Have you maybe forgotten to import it, or misspelled it?"));
    }
    const Template* holder = ns->second;
    auto def = holder->tree->macros.find(std::string(macro_name));
    if (def == holder->tree->macros.end()) {
        return fail(Error("Macro `" + std::string(namespace_) + "::" + std::string(macro_name) +
                          "` not found in template `" + std::string(template_name) + "`"));
    }
    return Found{holder, &def->second};
}

}  // namespace vexa::renderer
