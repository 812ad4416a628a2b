#pragma once
// Inside of SyntaxSet: the syntaxes, their lazily read grammars and the compiled rule lists of
// contexts, each shared by all threads with a pool of pattern sets.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "render/code_highlight/regex_set.hpp"
#include "vantle_publish_core/render/code_highlight/syntax_set.hpp"

namespace vantle_publish_core::render::code_highlight {

struct Syntax {
    std::string name;
    std::string scope;
    std::vector<std::string> tokens;  // file extensions and other names it answers to
    std::filesystem::path file;       // empty when the grammar was given
    mutable std::once_flag loaded;
    mutable std::optional<Result<Grammar>> grammar;

    // The grammar, read on first use; an unreadable grammar stays an error.
    const Result<Grammar>& get() const;
};

// A context of a syntax.
struct Target {
    const Syntax* syntax = nullptr;
    const Context* context = nullptr;
    friend bool operator==(const Target&, const Target&) = default;
};

// Injected contexts whose rules go before a context's own rules, and after them.
struct Injected {
    std::vector<Target> left;
    std::vector<Target> right;
    bool empty() const { return left.empty() && right.empty(); }
};

struct FlatRule {
    const MatchRule* rule;
    const Syntax* owner;
};

// A context's rules with its includes, prototype and inherited prototypes spread out.
struct CompiledContext {
    Target target;
    std::vector<FlatRule> rules;  // only rules whose pattern compiled
    std::vector<std::string> sources;
    bool refers_to_push = false;  // patterns need the pushing match's groups
    bool anchored = false;        // some pattern uses \G, so results depend on the start

    // A pattern set for one thread at a time.
    std::unique_ptr<RegexSet> take(const RegexLimits& limits) const;
    void give_back(std::unique_ptr<RegexSet> set) const;

    mutable std::mutex pool_mutex;
    mutable std::vector<std::unique_ptr<RegexSet>> pool;
};

struct SyntaxSet::Impl {
    std::vector<std::unique_ptr<Syntax>> syntaxes;  // in the order added
    std::size_t plain_text = 0;

    mutable std::mutex compiled_mutex;
    mutable std::map<std::vector<const void*>, std::unique_ptr<CompiledContext>> compiled;

    const Syntax* find_by_scope(std::string_view scope) const;
    const Syntax* find_by_name(std::string_view name) const;
    std::optional<Target> resolve(const Syntax& owner, const ContextRef& ref) const;
    // The compiled rules of the context with the inherited prototype contexts and injections.
    const CompiledContext& compiled_context(const Target& target, const std::vector<Target>& inherited,
                                            const Injected& injected, const RegexLimits& limits) const;
};

}  // namespace vantle_publish_core::render::code_highlight
