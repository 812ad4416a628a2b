/*
 * Holds the registered templates, filters, testers and functions, and starts renders. Adding or
 * merging templates stores them first, then rebuilds the inheritance data of the whole set and
 * checks that imported macro files exist. Rendering picks the template by name, decides on
 * escaping from its path or name, and hands over to the renderer, which reads the chains built
 * earlier. One-off texts take the same route under a reserved name.
 */
#include "vexa/vexa.hpp"

#include "builtins/register.hpp"
#include "renderer/renderer.hpp"
#include "template_tree.hpp"

namespace vexa {

Vexa::Vexa() {
    builtins::register_vexa_filters(*this);
    builtins::register_vexa_testers(*this);
    builtins::register_vexa_functions(*this);
}

// Registering a name again replaces the earlier entry, so a built-in can be overridden; the same
// holds for testers and functions.
void Vexa::register_filter(std::string name, std::shared_ptr<const Filter> filter) {
    filters.insert_or_assign(std::move(name), std::move(filter));
}

void Vexa::register_tester(std::string name, std::shared_ptr<const Test> tester) {
    testers.insert_or_assign(std::move(name), std::move(tester));
}

void Vexa::register_function(std::string name, std::shared_ptr<const Function> function) {
    functions.insert_or_assign(std::move(name), std::move(function));
}

namespace {

Result<Template> parse_named(std::string_view name, std::string_view text) {
    auto tpl = Template::create(std::string(name), std::nullopt, text);
    if (!tpl) return fail(Error::chain("Failed to parse '" + std::string(name) + "'", std::move(tpl.error())));
    return tpl;
}

}  // namespace

Result<void> Vexa::add_raw_template(std::string_view name, std::string_view text) {
    auto tpl = parse_named(name, text);
    if (!tpl) return fail(std::move(tpl.error()));
    // Stored before the chains are built, since parents are looked up in `templates` itself.
    templates.insert_or_assign(std::string(name), std::move(*tpl));
    if (auto r = build_inheritance_chains(); !r) return r;
    return check_macro_files();
}

// The chains and imports are checked once, after the whole batch is stored, so its templates may
// extend or import one another in any order.
template <class It>
Result<void> Vexa::add_all(It begin, It end) {
    for (auto it = begin; it != end; ++it) {
        auto tpl = parse_named(it->first, it->second);
        if (!tpl) return fail(std::move(tpl.error()));
        templates.insert_or_assign(it->first, std::move(*tpl));
    }
    if (auto r = build_inheritance_chains(); !r) return r;
    return check_macro_files();
}

Result<void> Vexa::add_raw_templates(const std::vector<std::pair<std::string, std::string>>& named_texts) {
    return add_all(named_texts.begin(), named_texts.end());
}

Result<void> Vexa::add_raw_templates(const std::map<std::string, std::string>& named_texts) {
    return add_all(named_texts.begin(), named_texts.end());
}

// On a name clash this engine's own entry wins. The chains are rebuilt because a copied template's
// parent name may here refer to a different template than it did in `other`.
Result<void> Vexa::extend(const Vexa& other) {
    for (const auto& [name, tpl] : other.templates) {
        if (!templates.contains(name)) templates.emplace(name, tpl);
    }
    for (const auto& [name, f] : other.filters) filters.try_emplace(name, f);
    for (const auto& [name, t] : other.testers) testers.try_emplace(name, t);
    for (const auto& [name, f] : other.functions) functions.try_emplace(name, f);
    if (auto r = build_inheritance_chains(); !r) return r;
    return check_macro_files();
}

namespace {

// Returns the ancestors' names, nearest first: if `a` extends `b` and `b` extends `c`, the chain
// of `a` is `b`, `c`. A template without a parent gets an empty chain, and one that extends itself
// is caught on the second pass.
Result<std::vector<std::string>> build_chain(const std::unordered_map<std::string, Template>& templates,
                                             const Template& start) {
    std::vector<std::string> chain;
    const Template* current = &start;
    while (true) {
        if (!chain.empty() && current->name == start.name) return fail(Error::circular_extend(start.name, chain));
        if (!current->parent) return chain;
        auto it = templates.find(*current->parent);
        if (it == templates.end()) return fail(Error::missing_parent(current->name, *current->parent));
        chain.push_back(it->second.name);
        // A chain without a cycle has fewer entries than there are templates. In the example there
        // are three, so the fourth entry (b, c, b, c) stops the walk.
        current = &it->second;
        // A cycle that does not pass through the start (a → b → c → b) would never end here.
        if (chain.size() > templates.size()) return fail(Error::circular_extend(start.name, chain));
    }
}

}  // namespace

Result<void> Vexa::build_inheritance_chains() {
    // Results are gathered here and written back only once every chain has resolved, so a failure
    // leaves all ancestors and block chains as they were.
    std::unordered_map<std::string, std::pair<std::vector<std::string>, BlockChains>> computed;
    for (const auto& [name, tpl] : templates) {
        if (!tpl.parent && tpl.tree->blocks.empty()) continue;
        auto ancestors = build_chain(templates, tpl);
        if (!ancestors) return fail(std::move(ancestors.error()));
        BlockChains chains;
        for (const auto& [block_name, block] : tpl.tree->blocks) {
            auto& list = chains.by_block[block_name];
            // The template's own version comes first, then those of its ancestors, nearest first;
            // an ancestor that lacks the block is passed over. If `a` extends `b`, `b` extends
            // `c`, and only `a` and `c` define the block, the list is `a`, `c`. Blocks found only
            // in ancestors get no entry.
            list.emplace_back(tpl.name, block);
            for (const auto& ancestor : *ancestors) {
                const auto& anc = templates.at(ancestor);
                if (auto b = anc.tree->blocks.find(block_name); b != anc.tree->blocks.end())
                    list.emplace_back(ancestor, b->second);
            }
        }
        computed.emplace(name, std::make_pair(std::move(*ancestors), std::move(chains)));
    }
    for (auto& [name, parts] : computed) {
        auto& tpl = templates.at(name);
        tpl.ancestors = std::move(parts.first);
        tpl.block_chain = std::make_shared<const BlockChains>(std::move(parts.second));
    }
    return {};
}

Result<void> Vexa::check_macro_files() const {
    for (const auto& [name, tpl] : templates) {
        for (const auto& [file, ns] : tpl.macro_imports) {
            if (!templates.contains(file))
                return fail(
                    Error("Template `" + name + "` loads macros from `" + file + "` which isn't present in Vexa"));
        }
    }
    return {};
}

Result<std::string> Vexa::render(std::string_view name, const Context& context) const {
    auto it = templates.find(std::string(name));
    if (it == templates.end()) return fail(Error::template_not_found(std::string(name)));
    const Template& tpl = it->second;
    // The path decides when there is one, otherwise the name; a single matching suffix turns
    // escaping on.
    const std::string& decider = tpl.path ? *tpl.path : tpl.name;
    bool autoescape = false;
    for (const auto& suffix : escape_suffixes) {
        if (decider.ends_with(suffix)) {
            autoescape = true;
            break;
        }
    }
    return renderer::render(tpl, *this, context, autoescape);
}

// The text joins the registered templates for the length of the render, so it can extend them or
// import their macros. The result owns its string, so the entry can be erased before returning.
Result<std::string> Vexa::render_str(std::string_view text, const Context& context) {
    if (auto r = add_raw_template(one_off_name, text); !r) return fail(std::move(r.error()));
    auto result = render(one_off_name, context);
    templates.erase(std::string(one_off_name));
    return result;
}

Result<std::string> Vexa::one_off(std::string_view text, const Context& context, bool autoescape) {
    Vexa engine;
    // The text is registered under this very name and without a path, so using the name as the
    // suffix always matches.
    if (autoescape) engine.escape_suffixes = {std::string(one_off_name)};
    return engine.render_str(text, context);
}

}  // namespace vexa
