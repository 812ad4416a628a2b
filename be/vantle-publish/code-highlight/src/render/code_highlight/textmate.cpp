// TextMate grammars (JSON) in the context model: a begin/end rule becomes a rule that pushes an
// anonymous context whose first rule pops at the end pattern; a begin/while rule pushes a context
// that holds its while pattern. Rule-local repositories, captures with their own patterns and
// injections become anonymous contexts too.

#include <map>
#include <string>

#include "base/json/reader.hpp"
#include "render/code_highlight/grammar_text.hpp"
#include "vantle_publish_core/render/code_highlight/grammar.hpp"

namespace vantle_publish_core::render::code_highlight {

namespace {

using base::json::Value;

// Converts JSON rules into contexts and rules of the grammar. Names after a hash are looked up
// while a rule is converted, so repository_of must run before rules_of and injections_of.
class Converter {
public:
    explicit Converter(Grammar& grammar) : grammar_(grammar) {}

    // The grammar's repository. Its entries keep their names, except one named "main": that is
    // the name of the grammar's own patterns, so "#main" finds the entry under another name.
    void repository_of(const Value* repository) {
        if (!repository || !repository->is_object()) {
            return;
        }
        // All names are gathered before any entry is converted, so entries can include one another
        // in either order.
        std::map<std::string, std::string, std::less<>> names;
        for (const auto& [key, entry] : repository->as_object()) {
            if (entry.is_object()) {
                names.emplace(key, key == "main" ? anonymous_name() : key);
            }
        }
        // Goes to the front as the outermost level, since include_ref searches from the back. The
        // loop below walks the separate copy in names, because converting an entry may push onto
        // local_names_ and move its elements.
        local_names_.insert(local_names_.begin(), names);
        for (const auto& [key, name] : names) {
            grammar_.contexts.insert_or_assign(name, context_of_entry(*repository->find(key)));
        }
    }

    // Stores the entry once as a context and adds an injection for each selector in the key. A key
    // with two selectors gives two injections that share one context.
    void injections_of(const Value* injections) {
        if (!injections || !injections->is_object()) {
            return;
        }
        for (const auto& [selector, entry] : injections->as_object()) {
            if (!entry.is_object()) {
                continue;
            }
            std::string name = anonymous_name();
            grammar_.contexts.insert_or_assign(name, context_of_entry(entry));
            for (ScopeSelector& s : ScopeSelector::parse_list(selector)) {
                grammar_.injections.push_back(Injection{.selector = std::move(s), .context = name});
            }
        }
    }

    // A missing or non-array value gives no rules. Items that are not objects are skipped, and the
    // rest keep their order.
    std::vector<Rule> rules_of(const Value* patterns) {
        std::vector<Rule> rules;
        if (!patterns || !patterns->is_array()) {
            return rules;
        }
        for (const Value& item : patterns->as_array()) {
            if (item.is_object()) {
                convert_into(item, rules);
            }
        }
        return rules;
    }

    // An entry that is itself a rule becomes a context with that one rule, while an entry that
    // just groups patterns has them placed in the context directly.
    Context context_of_entry(const Value& entry) {
        Context context;
        if (entry.find("match") || entry.find("begin") || entry.find("include")) {
            convert_into(entry, context.rules);
        } else {
            // Must stay alive while the patterns are converted, as its destructor removes the
            // names again.
            LocalRepository local(*this, entry);
            context.rules = rules_of(entry.find("patterns"));
        }
        return context;
    }

private:
    // The repository of a rule while its own patterns are converted: "#name" finds its entries
    // ahead of those of enclosing rules and of the grammar.
    class LocalRepository {
    public:
        // Gives the entries made-up names, so equal names in different rules don't overwrite each
        // other in the grammar's one map of contexts.
        LocalRepository(Converter& converter, const Value& rule) : converter_(converter) {
            const Value* repository = rule.find("repository");
            if (!repository || !repository->is_object() || repository->as_object().empty()) {
                return;
            }
            std::map<std::string, std::string, std::less<>> names;
            for (const auto& [key, entry] : repository->as_object()) {
                if (entry.is_object()) {
                    names.emplace(key, converter_.anonymous_name());
                }
            }
            // Pushed before the entries are converted, so they can include each other and
            // themselves.
            converter_.local_names_.push_back(std::move(names));
            active_ = true;
            for (const auto& [key, entry] : repository->as_object()) {
                if (entry.is_object()) {
                    // back() is this rule's level again on each turn, because deeper repositories
                    // have removed theirs by then. The name is copied since converting the entry
                    // may push onto the vector and move its maps.
                    const std::string name = converter_.local_names_.back().find(key)->second;
                    converter_.grammar_.contexts.insert_or_assign(name, converter_.context_of_entry(entry));
                }
            }
        }
        ~LocalRepository() {
            // A rule without a repository pushed nothing, and popping then would remove the names
            // of an enclosing rule.
            if (active_) {
                converter_.local_names_.pop_back();
            }
        }
        // A copy would pop the same level a second time.
        LocalRepository(const LocalRepository&) = delete;
        LocalRepository& operator=(const LocalRepository&) = delete;

    private:
        Converter& converter_;
        bool active_ = false;
    };

    // Searches from the innermost repository outwards. If a rule's own str was stored as "#4",
    // "#str" inside that rule gives "#4", while outside it the grammar's str is found. Names not
    // found and forms without a hash are left to textmate_include.
    ContextRef include_ref(std::string_view text) const {
        if (text.starts_with('#')) {
            for (auto it = local_names_.rbegin(); it != local_names_.rend(); ++it) {
                if (auto found = it->find(text.substr(1)); found != it->end()) {
                    return ContextRef{.syntax = "", .by_scope = true, .context = found->second};
                }
            }
        }
        return textmate_include(text);
    }

    // Turns numbered captures into scopes and, where an entry has patterns, into a context of its
    // own. It adds to the grammar, so calling it twice on the same captures makes separate
    // contexts.
    CaptureScopes captures_of(const Value* captures) {
        CaptureScopes out;
        if (!captures || !captures->is_object()) {
            return out;
        }
        for (const auto& [key, entry] : captures->as_object()) {
            std::size_t group = 0;
            // At most five digits are taken, which keeps the number at or below 99999 and so clear
            // of overflow.
            bool digits = !key.empty() && key.size() < 6;
            for (char c : key) {
                if (c < '0' || c > '9') {
                    digits = false;
                    break;
                }
                group = group * 10 + static_cast<std::size_t>(c - '0');
            }
            if (!digits || !entry.is_object()) {
                continue;
            }
            CaptureRule capture{.group = group, .scopes = split_scopes(string_member(entry, "name")), .patterns = {}};
            if (const Value* patterns = entry.find("patterns");
                patterns && patterns->is_array() && !patterns->as_array().empty()) {
                capture.patterns = anonymous_name();
                grammar_.contexts.insert_or_assign(capture.patterns, context_of_entry(entry));
            }
            // A capture with neither scopes nor patterns would have no effect and is dropped.
            if (!capture.scopes.empty() || !capture.patterns.empty()) {
                out.push_back(std::move(capture));
            }
        }
        return out;
    }

    // Appends one rule to out for whatever shape the item has, tested in the order include, match,
    // begin and bare list. For begin rules the inner context is built and stored first, then the
    // rule that pushes it.
    void convert_into(const Value& rule, std::vector<Rule>& out) {
        if (const Value* include = rule.find("include"); include && include->is_string()) {
            out.push_back(Rule{.is_include = true, .match = {}, .include = {include_ref(include->as_string())}});
            return;
        }
        // Lives to the end of the method, so captures as well as patterns see the rule's own
        // names. The references made here already hold the final names and need no lookup later.
        LocalRepository local(*this, rule);
        const Value* captures = rule.find("captures");
        if (const Value* match = rule.find("match"); match && match->is_string()) {
            MatchRule m;
            m.regex = match->as_string();
            m.scope = split_scopes(string_member(rule, "name"));
            m.captures = captures_of(captures);
            // A scope can contain the text of a group, as in keyword.$1, and is then known only
            // once the pattern has matched.
            m.scopes_refer_to_groups = refers_to_groups(m.scope) || refers_to_groups(m.captures);
            out.push_back(Rule{.is_include = false, .match = std::move(m), .include = {}});
            return;
        }
        const Value* begin = rule.find("begin");
        if (!begin || !begin->is_string()) {
            // A bare list of patterns.
            std::string name = anonymous_name();
            Context context;
            // The list gets a context of its own and is included from here. The Flattener later
            // spreads its rules at this place, so their order among the neighbours is kept.
            context.rules = rules_of(rule.find("patterns"));
            grammar_.contexts.emplace(name, std::move(context));
            out.push_back(Rule{.is_include = true,
                               .match = {},
                               .include = {ContextRef{.syntax = "", .by_scope = true, .context = name}}});
            return;
        }
        Context inner;
        // The name goes on the context and not on the opening rule, as it covers the begin and end
        // text too; contentName covers just what lies between them.
        inner.meta_scope = split_scopes(string_member(rule, "name"));
        inner.meta_content_scope = split_scopes(string_member(rule, "contentName"));
        std::vector<Rule> patterns = rules_of(rule.find("patterns"));
        if (const Value* end = rule.find("end"); end && end->is_string()) {
            MatchRule close;
            close.regex = end->as_string();
            // With begin <<(\w+) and end ^\1$, the end pattern depends on the word that was
            // matched at the start.
            close.refers_to_push = has_back_reference(close.regex);
            const Value* end_captures = rule.find("endCaptures");
            // Plain captures stand in for both beginCaptures and endCaptures, each on its own, so
            // a rule may give one of them and share the rest.
            close.captures = captures_of(end_captures ? end_captures : captures);
            close.scopes_refer_to_groups = refers_to_groups(close.captures);
            close.op = MatchOp::Pop;
            Rule close_rule{.is_include = false, .match = std::move(close), .include = {}};
            const Value* last = rule.find("applyEndPatternLast");
            // Accepts true as well as a number other than zero, since grammars write this flag
            // both ways.
            const bool end_last = last && ((last->is_bool() && last->as_bool()) ||
                                           (last->is_integer() && last->is_u64() && last->as_u64() != 0));
            if (end_last) {
                inner.rules = std::move(patterns);
                inner.rules.push_back(std::move(close_rule));
            } else {
                // Earlier rules take precedence, so the end pattern normally comes first: patterns
                // a and b give end, a, b. With applyEndPatternLast the list is a, b, end, and a
                // pattern can win over the end at the same place.
                inner.rules.push_back(std::move(close_rule));
                for (auto& r : patterns) {
                    inner.rules.push_back(std::move(r));
                }
            }
        } else if (const Value* loop = rule.find("while"); loop && loop->is_string()) {
            // No pop rule is added here; the context carries the while pattern itself. If a rule
            // has both end and while, end is used.
            inner.while_regex = loop->as_string();
            const Value* while_captures = rule.find("whileCaptures");
            inner.while_captures = captures_of(while_captures ? while_captures : captures);
            inner.rules = std::move(patterns);
            inner.scopes_refer_to_push = refers_to_groups(inner.while_captures);
        } else {
            // A begin without end never closes: its context lasts to the end of the block.
            inner.rules = std::move(patterns);
        }
        // Adds to the value that the while branch may have set. The groups meant are those of the
        // begin match, which must be kept for as long as the context is open.
        inner.scopes_refer_to_push = inner.scopes_refer_to_push || refers_to_groups(inner.meta_scope) ||
                                     refers_to_groups(inner.meta_content_scope);
        std::string name = anonymous_name();
        grammar_.contexts.emplace(name, std::move(inner));
        MatchRule open;
        open.regex = begin->as_string();
        const Value* begin_captures = rule.find("beginCaptures");
        open.captures = captures_of(begin_captures ? begin_captures : captures);
        open.scopes_refer_to_groups = refers_to_groups(open.captures);
        open.op = MatchOp::Push;
        open.targets.push_back(ContextRef{.syntax = "", .by_scope = true, .context = name});
        out.push_back(Rule{.is_include = false, .match = std::move(open), .include = {}});
    }

    // The counter runs through the whole grammar, so contexts from repositories, captures and
    // injections never share a made-up name.
    std::string anonymous_name() { return "#" + std::to_string(next_anonymous_++); }

    Grammar& grammar_;
    std::size_t next_anonymous_ = 0;
    // The front is the grammar's repository and the back is that of the innermost rule being
    // converted.
    std::vector<std::map<std::string, std::string, std::less<>>> local_names_;
};

}  // namespace

// Fails on text that is not a JSON object or has no scopeName. Most other members may be missing
// or of the wrong type, and are then treated as empty.
Result<Grammar> parse_textmate_json(std::string_view json_text) {
    auto doc = base::json::parse(json_text);
    if (!doc) {
        return std::unexpected(std::move(doc.error()).context("invalid TextMate grammar"));
    }
    if (!doc->is_object()) {
        return base::err::fail("invalid TextMate grammar: not an object");
    }
    Grammar grammar;
    grammar.scope = string_member(*doc, "scopeName");
    if (grammar.scope.empty()) {
        return base::err::fail("invalid TextMate grammar: no scopeName");
    }
    grammar.name = string_member(*doc, "displayName");
    // displayName is preferred, and name is read when it is absent or empty.
    if (grammar.name.empty()) {
        grammar.name = string_member(*doc, "name");
    }
    if (const Value* types = doc->find("fileTypes"); types && types->is_array()) {
        for (const Value& t : types->as_array()) {
            if (t.is_string()) {
                grammar.file_extensions.push_back(t.as_string());
            }
        }
    }
    if (const Value* targets = doc->find("injectTo"); targets && targets->is_array()) {
        for (const Value& t : targets->as_array()) {
            if (t.is_string()) {
                grammar.inject_to.push_back(t.as_string());
            }
        }
    }
    grammar.injection_selectors = ScopeSelector::parse_list(string_member(*doc, "injectionSelector"));
    grammar.anchor_at_push_end = true;
    Converter converter(grammar);
    // Comes before the patterns and injections, whose includes need these names. An entry called
    // main has been renamed by then, so storing the grammar's own patterns as main below does not
    // replace it.
    converter.repository_of(doc->find("repository"));
    Context main;
    main.rules = converter.rules_of(doc->find("patterns"));
    grammar.contexts.insert_or_assign("main", std::move(main));
    converter.injections_of(doc->find("injections"));
    return grammar;
}

}  // namespace vantle_publish_core::render::code_highlight
