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
    bool found_by_token = true;       // false: only found by scope
    std::vector<std::string> inject_to;
    std::filesystem::path file;  // empty when the grammar was given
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

struct FlatRule {
    const MatchRule* rule;
    const Syntax* owner;
};

// A context's rules with its includes, prototype and inherited prototypes spread out.
struct CompiledContext {
    Target target;
    std::vector<FlatRule> rules;  // only rules whose pattern compiled
    std::vector<std::string> sources;
    // The same patterns with \G matching nothing, for searches away from the anchor; empty unless
    // `anchored`.
    std::vector<std::string> sources_off_anchor;
    bool refers_to_push = false;  // patterns need the pushing match's groups
    bool anchored = false;        // some pattern uses \G, so results depend on the start

    // The patterns a search uses; `at_anchor`: \G may match where it starts.
    const std::vector<std::string>& sources_for(bool at_anchor) const {
        return at_anchor || !anchored ? sources : sources_off_anchor;
    }
    // A pattern set for one thread at a time.
    std::unique_ptr<RegexSet> take(bool at_anchor, const RegexLimits& limits) const;
    void give_back(bool at_anchor, std::unique_ptr<RegexSet> set) const;

    mutable std::mutex pool_mutex;
    mutable std::vector<std::unique_ptr<RegexSet>> pools[2];  // off the anchor, at it
};

struct SyntaxSet::Impl {
    std::vector<std::unique_ptr<Syntax>> syntaxes;  // in the order added
    std::size_t plain_text = 0;

    mutable std::mutex compiled_mutex;
    mutable std::map<std::vector<const void*>, std::unique_ptr<CompiledContext>> compiled;

    const Syntax* find_by_scope(std::string_view scope) const;
    const Syntax* find_by_name(std::string_view name) const;
    // The injection grammars that take part when `root` is highlighted, in the order added.
    std::vector<const Syntax*> injectors_of(const Syntax& root) const;
    std::optional<Target> resolve(const Syntax& owner, const ContextRef& ref) const;
    // The compiled rules of the context with the inherited prototype contexts.
    const CompiledContext& compiled_context(const Target& target, const std::vector<Target>& inherited,
                                            const RegexLimits& limits) const;
};

}  // namespace vantle_publish_core::render::code_highlight
