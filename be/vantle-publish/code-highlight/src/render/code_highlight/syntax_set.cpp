/*
 * Holds the known grammars, finds them by scope, name or token, and turns a context into a flat
 * rule list ready for matching. A built-in grammar starts as a path and is read on the first
 * get(), while an added one is stored already loaded. compiled_context follows includes through
 * resolve and the Flattener, compiles the patterns and caches the result; threads then borrow
 * pattern sets with take and return them with give_back. Those three lookups run from newest to
 * oldest, so a later grammar shadows an earlier one. add() empties the cache, ending references
 * handed out before.
 */
#include "vantle_publish_core/render/code_highlight/syntax_set.hpp"

#include <fstream>
#include <set>
#include <sstream>

#include "base/text/case.hpp"
#include "render/code_highlight/grammar_text.hpp"
#include "render/code_highlight/syntax_set_impl.hpp"

namespace vantle_publish_core::render::code_highlight {

namespace {

// A table row of plain pointers, so the table can be constexpr. tokens and inject_to hold whole
// lists in one string, which with_builtin splits.
struct BuiltinGrammar {
    const char* name;
    const char* scope;
    const char* file;
    const char* tokens;
    const char* inject_to;
    bool found_by_token;
};

constexpr BuiltinGrammar builtin_grammars[] = {
#include "render/code_highlight/builtin_grammars.inc"
};

// A grammar larger than this is refused rather than read.
constexpr std::uintmax_t max_grammar_file_bytes = 8u << 20;

// Checks the size before opening, so a huge file costs no memory. A file of exactly 8388608 bytes
// is still read.
Result<std::string> read_grammar_file(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        return base::err::fail("read grammar " + path.string() + ": " + ec.message());
    }
    if (size > max_grammar_file_bytes) {
        return base::err::fail("grammar " + path.string() + " is too large");
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that could not be opened leaves the stream failed but not at its end, and is reported
    // here.
    if (!in && !in.eof()) {
        return base::err::fail("read grammar " + path.string());
    }
    return std::move(text).str();
}

// Wraps a grammar that is already in memory. The searchable fields are copied first, because the
// grammar itself is moved away afterwards.
std::unique_ptr<Syntax> syntax_of(Grammar grammar) {
    auto syntax = std::make_unique<Syntax>();
    syntax->name = grammar.name;
    syntax->scope = grammar.scope;
    syntax->tokens = grammar.file_extensions;
    syntax->inject_to = grammar.inject_to;
    // Uses up the once flag, so get() returns this grammar and never tries to read the empty path.
    std::call_once(syntax->loaded, [&] { syntax->grammar.emplace(std::move(grammar)); });
    return syntax;
}

// Its main context has no rules, so nothing in the text can match.
Grammar plain_text_grammar() {
    Grammar grammar;
    grammar.name = "Plain Text";
    grammar.scope = "text.plain";
    grammar.file_extensions = {"txt"};
    grammar.contexts.emplace("main", Context{});
    return grammar;
}

}  // namespace

// The first caller reads and parses the file while others wait. A failure is stored like a grammar
// and returned from then on, without another try at the file.
const Result<Grammar>& Syntax::get() const {
    std::call_once(loaded, [this] {
        auto text = read_grammar_file(file);
        if (!text) {
            grammar.emplace(std::unexpected(std::move(text.error())));
            return;
        }
        grammar.emplace(parse_textmate_json(*text));
    });
    return *grammar;
}

// Hands out a pooled set or compiles a new one. If no pattern uses \G, both kinds of search are
// the same and share pool 1.
std::unique_ptr<RegexSet> CompiledContext::take(bool at_anchor, const RegexLimits& limits) const {
    at_anchor = at_anchor || !anchored;
    {
        std::lock_guard lock(pool_mutex);
        auto& pool = pools[at_anchor];
        if (!pool.empty()) {
            auto set = std::move(pool.back());
            pool.pop_back();
            return set;
        }
    }
    // Compiled after the lock is released, so other threads can use the pools meanwhile.
    return RegexSet::compile(sources_for(at_anchor), nullptr, limits);
}

// Takes the set back for reuse; at_anchor must be the value given to take, or the set lands among
// sets with other patterns. The set is reset before the lock, because another thread may take it
// as soon as it is in the pool.
void CompiledContext::give_back(bool at_anchor, std::unique_ptr<RegexSet> set) const {
    set->forget();
    std::lock_guard lock(pool_mutex);
    pools[at_anchor || !anchored].push_back(std::move(set));
}

const Syntax* SyntaxSet::Impl::find_by_scope(std::string_view scope) const {
    for (auto it = syntaxes.rbegin(); it != syntaxes.rend(); ++it) {
        if ((*it)->scope == scope) {
            return it->get();
        }
    }
    return nullptr;
}

const Syntax* SyntaxSet::Impl::find_by_name(std::string_view name) const {
    for (auto it = syntaxes.rbegin(); it != syntaxes.rend(); ++it) {
        if ((*it)->name == name) {
            return it->get();
        }
    }
    return nullptr;
}

std::vector<const Syntax*> SyntaxSet::Impl::injectors_of(const Syntax& root) const {
    std::vector<const Syntax*> out;
    for (const auto& syntax : syntaxes) {
        if (syntax.get() == &root) {
            continue;
        }
        for (const std::string& target : syntax->inject_to) {
            // A target covers its own scope and those below it, split at dots. "source.js" takes
            // in "source.js.x" but not "source.json", where the character after the prefix is an
            // o.
            if (root.scope.starts_with(target) &&
                (root.scope.size() == target.size() || root.scope[target.size()] == '.')) {
                out.push_back(syntax.get());
                // One fitting target is enough; going on could list the same syntax twice.
                break;
            }
        }
    }
    return out;
}

// Finds the context a reference means, seen from the syntax that holds the reference. This may
// read a grammar file. An unknown syntax, an unreadable grammar and a missing context all give
// nullopt, so callers can't tell them apart.
std::optional<Target> SyntaxSet::Impl::resolve(const Syntax& owner, const ContextRef& ref) const {
    const Syntax* syntax = &owner;
    if (!ref.syntax.empty()) {
        syntax = ref.by_scope ? find_by_scope(ref.syntax) : find_by_name(ref.syntax);
    }
    if (!syntax) {
        return std::nullopt;
    }
    const Result<Grammar>& grammar = syntax->get();
    if (!grammar) {
        return std::nullopt;
    }
    auto found = grammar->contexts.find(ref.context);
    if (found == grammar->contexts.end()) {
        return std::nullopt;
    }
    return Target{syntax, &found->second};
}

namespace {

constexpr std::size_t max_rules_per_context = 20'000;

// Spreads a context and its includes into one list, depth first, with included rules at the place
// of the include. One Flattener must serve all add calls for a list, since seen_ drops repeats
// across them.
class Flattener {
public:
    Flattener(const SyntaxSet::Impl& set, CompiledContext& out) : set_(set), out_(out) {}

    void add(const Target& target) {
        // A context counts once, at its first place. This also ends includes that form a circle,
        // such as a context that includes itself.
        if (!seen_.insert(target.context).second || out_.rules.size() >= max_rules_per_context) {
            return;
        }
        for (const Rule& rule : target.context->rules) {
            if (rule.is_include) {
                if (auto included = set_.resolve(*target.syntax, rule.include.target)) {
                    add(*included);
                }
            } else if (out_.rules.size() < max_rules_per_context) {
                // The owner is kept with the rule because an included rule may come from another
                // grammar, and its references must be resolved there.
                out_.rules.push_back(FlatRule{&rule.match, target.syntax});
            }
        }
    }

private:
    const SyntaxSet::Impl& set_;
    CompiledContext& out_;
    std::set<const Context*> seen_;
};

}  // namespace

// Returns the cached list for this context and these inherited prototypes, or builds it under the
// lock so that two threads don't do the work twice. The reference holds until add() clears the
// cache.
const CompiledContext& SyntaxSet::Impl::compiled_context(const Target& target, const std::vector<Target>& inherited,
                                                         const RegexLimits& limits) const {
    // The order of the inherited contexts is part of the key, as it changes the order of the
    // rules.
    std::vector<const void*> key{target.context};
    for (const Target& t : inherited) {
        key.push_back(t.context);
    }
    std::lock_guard lock(compiled_mutex);
    auto found = compiled.find(key);
    if (found != compiled.end()) {
        return *found->second;
    }
    auto result = std::make_unique<CompiledContext>();
    result->target = target;
    Flattener flat(*this, *result);
    // Inherited prototypes come first, then the grammar's own prototype, then the context itself,
    // so prototype rules stand ahead of the context's own.
    for (const Target& t : inherited) {
        flat.add(t);
    }
    if (target.context->include_prototype) {
        const Result<Grammar>& grammar = target.syntax->get();
        if (grammar) {
            if (auto proto = grammar->contexts.find("prototype");
                proto != grammar->contexts.end() && &proto->second != target.context) {
                flat.add(Target{target.syntax, &proto->second});
            }
        }
    }
    flat.add(target);
    // Keep only rules whose patterns compile, so indexes of set and rules agree.
    // Back-references to the pushing match are tried with empty groups.
    std::vector<std::string> sources;
    std::vector<std::string> probes;
    for (const FlatRule& r : result->rules) {
        sources.push_back(r.rule->regex);
        probes.push_back(r.rule->refers_to_push ? substitute_back_references(r.rule->regex, {}) : r.rule->regex);
    }
    std::vector<std::size_t> kept;
    // kept receives the indexes of the patterns that compiled. If the second of three fails, it
    // holds 0 and 2, and rules and sources both shrink to those two.
    auto probe = RegexSet::compile(probes, &kept, limits);
    std::vector<FlatRule> rules;
    for (std::size_t i : kept) {
        rules.push_back(result->rules[i]);
        // Stores the pattern as written and not its probe, so that real groups can still be put in
        // later.
        result->sources.push_back(std::move(sources[i]));
        result->refers_to_push = result->refers_to_push || rules.back().rule->refers_to_push;
        result->anchored = result->anchored || result->sources.back().find("\\G") != std::string::npos;
    }
    result->rules = std::move(rules);
    if (result->anchored) {
        for (const std::string& source : result->sources) {
            // Built in the same order as sources, so a match index means the same rule in both
            // lists.
            result->sources_off_anchor.push_back(without_anchor(source));
        }
    }
    // The probe can serve as a real set unless it was compiled with empty groups in place of
    // back-references. Pool 1 needs no lock yet, as no other thread can see the result.
    if (!result->refers_to_push) {
        result->pools[1].push_back(std::move(probe));
    }
    auto& slot = compiled[key];
    slot = std::move(result);
    return *slot;
}

// Plain text goes in first, so index 0 exists in a newly made set.
SyntaxSet::SyntaxSet() : impl_(std::make_unique<Impl>()) {
    impl_->syntaxes.push_back(syntax_of(plain_text_grammar()));
    impl_->plain_text = 0;
}

// Notes names, scopes and paths without opening a grammar file, so a missing file shows up on
// first use and not here.
SyntaxSet SyntaxSet::with_builtin(std::filesystem::path grammar_dir) {
    SyntaxSet set;
    for (const BuiltinGrammar& g : builtin_grammars) {
        auto syntax = std::make_unique<Syntax>();
        syntax->name = g.name;
        syntax->scope = g.scope;
        syntax->tokens = split_scopes(g.tokens);
        syntax->inject_to = split_scopes(g.inject_to);
        syntax->found_by_token = g.found_by_token;
        syntax->file = grammar_dir / g.file;
        set.impl_->syntaxes.push_back(std::move(syntax));
    }
    return set;
}

// Defined here because destroying or replacing the unique_ptr needs the full Impl type.
SyntaxSet::~SyntaxSet() = default;
SyntaxSet::SyntaxSet(SyntaxSet&&) noexcept = default;
SyntaxSet& SyntaxSet::operator=(SyntaxSet&&) noexcept = default;

// Tries the tokens of all syntaxes before any name, so a file extension of an old grammar beats
// the name of a newer one. The id is an index into a list that only grows, so it stays valid after
// add().
std::optional<SyntaxSet::SyntaxId> SyntaxSet::find_by_token(std::string_view token) const {
    const auto& all = impl_->syntaxes;
    for (std::size_t i = all.size(); i-- > 0;) {
        if (!all[i]->found_by_token) {
            continue;
        }
        for (const std::string& t : all[i]->tokens) {
            if (base::text::eq_ignore_ascii_case(t, token)) {
                return i;
            }
        }
    }
    for (std::size_t i = all.size(); i-- > 0;) {
        if (all[i]->found_by_token && base::text::eq_ignore_ascii_case(all[i]->name, token)) {
            return i;
        }
    }
    return std::nullopt;
}

SyntaxSet::SyntaxId SyntaxSet::plain_text() const { return impl_->plain_text; }
// An id out of range throws std::out_of_range.
const std::string& SyntaxSet::name(SyntaxId id) const { return impl_->syntaxes.at(id)->name; }
std::size_t SyntaxSet::size() const { return impl_->syntaxes.size(); }

void SyntaxSet::add(Grammar grammar) {
    impl_->syntaxes.push_back(syntax_of(std::move(grammar)));
    // Includes by scope may now lead to the new grammar.
    std::lock_guard lock(impl_->compiled_mutex);
    impl_->compiled.clear();
}

}  // namespace vantle_publish_core::render::code_highlight
