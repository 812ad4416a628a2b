#pragma once
// Grammars in the context model of the highlighter: named contexts of match rules that push, pop,
// set or embed contexts, with scopes for the matched text and its capture groups. Regular
// expressions are kept as Oniguruma source text; they compile on first use.

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/err/error.hpp"
#include "vantle_publish_core/render/code_highlight/scope_selector.hpp"

namespace vantle_publish_core::render::code_highlight {

using base::Result;

// Scope names ("string.quoted.double.js"), outermost first. A name may refer to the groups of its
// match with $1 or ${1:/downcase} and ${1:/upcase}.
using Scopes = std::vector<std::string>;

// The scopes of one capture group, and the context whose rules highlight the group's text.
struct CaptureRule {
    std::size_t group = 0;
    Scopes scopes;
    std::string patterns;  // empty: none
};
using CaptureScopes = std::vector<CaptureRule>;

// A context of this grammar (empty `syntax`), or of another grammar found by its scope or name.
struct ContextRef {
    std::string syntax;
    bool by_scope = true;
    std::string context = "main";
};

enum class MatchOp { None, Push, Set, Pop, Embed };

struct MatchRule {
    std::string regex;
    // Back-references (\1 ...) name the groups of the match that pushed this rule's context.
    bool refers_to_push = false;
    Scopes scope;
    CaptureScopes captures;
    // Some scope of the rule or its captures refers to the match's groups.
    bool scopes_refer_to_groups = false;
    MatchOp op = MatchOp::None;
    std::vector<ContextRef> targets;  // Push, Set: the contexts, the last on top; Embed: one
    std::size_t pop_count = 1;
    std::vector<ContextRef> with_prototype;  // contexts whose rules apply inside the pushed ones
    // Embed: the pattern that leaves the embedded grammar, its capture scopes, the scope of
    // the embedded text (the embedded grammar's own scope when empty).
    std::string escape;
    CaptureScopes escape_captures;
    Scopes embed_scope;
};

struct IncludeRule {
    ContextRef target;
};

struct Rule {
    // Exactly one of the two is used: a match rule, or an include when `is_include`.
    bool is_include = false;
    MatchRule match;
    IncludeRule include;
};

struct Context {
    Scopes meta_scope;
    Scopes meta_content_scope;
    // The meta scopes or while captures refer to the groups of the match that pushed the context.
    bool scopes_refer_to_push = false;
    // Scopes taken off the stack while the context is open (all of them: SIZE_MAX).
    std::size_t clear_scopes = 0;
    bool include_prototype = true;
    std::vector<Rule> rules;
    // The context stays open only while each following line starts with a match of this
    // pattern (the begin/while rules of TextMate grammars).
    std::string while_regex;
    CaptureScopes while_captures;
};

// Rules of a context that join every context whose scope stack the selector matches, while this
// grammar is the one being highlighted.
struct Injection {
    ScopeSelector selector;
    std::string context;
};

struct Grammar {
    std::string name;
    std::string scope;
    std::vector<std::string> file_extensions;
    std::map<std::string, Context, std::less<>> contexts;  // "main" is where parsing starts
    std::vector<Injection> injections;
    // An injection grammar: its main context joins the contexts the selectors match while a
    // grammar whose scope is one of `inject_to`, or has one of them as a dotted prefix, is
    // highlighted.
    std::vector<std::string> inject_to;
    std::vector<ScopeSelector> injection_selectors;
    // \G matches only where the match that opened the current context ended, on that line (or at
    // the start of the next line when that match took the line feed); otherwise it matches where
    // each search starts.
    bool anchor_at_push_end = false;
};

// A `.sublime-syntax` file (YAML): variables, prototype, push/set/pop/embed, includes.
Result<Grammar> parse_sublime_syntax(std::string_view yaml_text);
// A TextMate grammar in JSON form, its begin/end and begin/while rules turned into contexts.
Result<Grammar> parse_textmate_json(std::string_view json_text);

}  // namespace vantle_publish_core::render::code_highlight
