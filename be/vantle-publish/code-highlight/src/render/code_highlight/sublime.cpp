// `.sublime-syntax` files (YAML) in the context model, variables expanded into the patterns.

#include <algorithm>
#include <limits>
#include <string>

#include "base/json/value.hpp"
#include "base/yaml/yaml.hpp"
#include "render/code_highlight/grammar_text.hpp"
#include "vantle_publish_core/render/code_highlight/grammar.hpp"

namespace vantle_publish_core::render::code_highlight {

namespace {

using base::json::Value;

// A variable that leads back to itself would expand without end; this limit turns that into an
// error. The pattern itself is depth 0, so 32 levels of variables pass and the 33rd fails.
constexpr std::size_t max_variable_depth = 32;

// "name", "scope:source.x#ctx", "Packages/Pkg/Name.sublime-syntax#ctx".
ContextRef sublime_ref(std::string_view text) {
    ContextRef ref;
    std::string_view context = "main";
    if (auto hash = text.find('#'); hash != std::string_view::npos) {
        context = text.substr(hash + 1);
        text = text.substr(0, hash);
    }
    if (text.starts_with("scope:")) {
        ref.syntax = std::string(text.substr(6));
        ref.context = std::string(context);
    } else if (text.ends_with(".sublime-syntax")) {
        // 15 is the length of ".sublime-syntax", so "Packages/Pkg/Name.sublime-syntax" is cut to
        // "Packages/Pkg/Name" here and to "Name" after the last slash.
        std::string_view stem = text.substr(0, text.size() - 15);
        if (auto slash = stem.rfind('/'); slash != std::string_view::npos) {
            stem = stem.substr(slash + 1);
        }
        ref.syntax = std::string(stem);
        // Makes resolve look the syntax up by its name, since a path says nothing about the scope.
        ref.by_scope = false;
        ref.context = std::string(context);
    } else {
        ref.context = std::string(text);
    }
    return ref;
}

// Turns the YAML value of a context into rules. Contexts written inline are stored straight into
// the grammar under made-up names, while the caller stores the named ones. The grammar and the
// variables are held by reference and pointer, so both must outlive the reader.
class Reader {
public:
    Reader(Grammar& grammar, const Value* variables) : grammar_(grammar), variables_(variables) {}

    // Copies the pattern and puts the expanded text of a variable in place of its name in double
    // braces, calling itself because a variable may use others. With ident set to [a-z]+,
    // "{{ident}}:" becomes "[a-z]+:". An unknown or non-string variable is no error: its braces
    // stay in the pattern as written.
    Result<std::string> expand(std::string_view regex, std::size_t depth = 0) const {
        if (depth > max_variable_depth) {
            return base::err::fail("variables nest too deep");
        }
        std::string out;
        std::size_t i = 0;
        while (i < regex.size()) {
            if (regex.compare(i, 2, "{{") == 0) {
                const std::size_t close = regex.find("}}", i + 2);
                if (close != std::string_view::npos) {
                    const std::string_view name = regex.substr(i + 2, close - i - 2);
                    const Value* value = variables_ ? variables_->find(name) : nullptr;
                    if (value && value->is_string()) {
                        auto inner = expand(value->as_string(), depth + 1);
                        if (!inner) {
                            return inner;
                        }
                        out += *inner;
                        i = close + 2;
                        continue;
                    }
                }
            }
            // Copying a single character lets the scan try again at the next brace. In "{{{x}}"
            // the name read at position 0 is "{x", which is unknown, so one brace is copied and x
            // is then found from position 1.
            out += regex[i++];
        }
        return out;
    }

    // Reads the list item by item. An item is taken for the first key that fits in the order
    // tested below, so one with meta_scope has its other keys ignored. A repeated meta item
    // replaces the earlier value, while include and match add rules in list order.
    Result<Context> context(const Value& items) {
        Context context;
        if (!items.is_array()) {
            return base::err::fail("a context must be a list");
        }
        for (const Value& item : items.as_array()) {
            if (!item.is_object()) {
                continue;
            }
            if (const Value* v = item.find("meta_scope")) {
                context.meta_scope = split_scopes(v->is_string() ? v->as_string() : "");
            } else if (const Value* v = item.find("meta_content_scope")) {
                context.meta_content_scope = split_scopes(v->is_string() ? v->as_string() : "");
            } else if (const Value* v = item.find("clear_scopes")) {
                if (v->is_bool()) {
                    // True becomes the largest possible count and false becomes zero, so the field
                    // needs no separate flag for clearing everything.
                    context.clear_scopes = v->as_bool() ? std::numeric_limits<std::size_t>::max() : 0;
                } else if (v->is_u64()) {
                    context.clear_scopes = static_cast<std::size_t>(std::min<std::uint64_t>(v->as_u64(), 1024));
                }
            } else if (const Value* v = item.find("meta_include_prototype")) {
                // Stays on for any value but a plain false. compiled_context reads it to decide
                // whether the grammar's prototype rules are put in front.
                context.include_prototype = !(v->is_bool() && !v->as_bool());
            } else if (const Value* v = item.find("include")) {
                if (v->is_string()) {
                    // An include is kept as a reference and looked up later by the Flattener, so
                    // it may name a context further down or in a syntax that is added afterwards.
                    context.rules.push_back(
                        Rule{.is_include = true, .match = {}, .include = {sublime_ref(v->as_string())}});
                }
            } else if (item.find("match")) {
                auto rule = match_rule(item);
                if (!rule) {
                    // One bad rule fails the context, and parse_sublime_syntax then refuses the
                    // whole grammar.
                    return std::unexpected(std::move(rule.error()));
                }
                context.rules.push_back(Rule{.is_include = false, .match = std::move(*rule), .include = {}});
            }
        }
        return context;
    }

private:
    // Builds one rule from its map. If several actions are given, the first of push, set, branch,
    // embed and pop wins; with none of them the operation keeps its default. Inline contexts lead
    // back into context(), so the two methods call each other as deep as the YAML nests.
    Result<MatchRule> match_rule(const Value& item) {
        MatchRule rule;
        auto regex = expand(string_member(item, "match"));
        if (!regex) {
            return std::unexpected(std::move(regex.error()));
        }
        rule.regex = std::move(*regex);
        rule.scope = split_scopes(string_member(item, "scope"));
        rule.captures = captures(item.find("captures"));
        if (const Value* push = item.find("push")) {
            rule.op = MatchOp::Push;
            if (auto r = targets(*push, rule.targets); !r) {
                return std::unexpected(std::move(r.error()));
            }
        } else if (const Value* set = item.find("set")) {
            rule.op = MatchOp::Set;
            if (auto r = targets(*set, rule.targets); !r) {
                return std::unexpected(std::move(r.error()));
            }
        } else if (const Value* branch = item.find("branch")) {
            // Without backtracking the first branch is taken.
            rule.op = MatchOp::Push;
            // If the first branch is not a name, no target is added and the check at the end of
            // this method reports the rule.
            if (branch->is_array() && !branch->as_array().empty() && branch->as_array()[0].is_string()) {
                rule.targets.push_back(sublime_ref(branch->as_array()[0].as_string()));
            }
        } else if (const Value* embed = item.find("embed")) {
            rule.op = MatchOp::Embed;
            if (embed->is_string()) {
                rule.targets.push_back(sublime_ref(embed->as_string()));
            }
            auto escape = expand(string_member(item, "escape"));
            if (!escape) {
                return std::unexpected(std::move(escape.error()));
            }
            rule.escape = std::move(*escape);
            rule.escape_captures = captures(item.find("escape_captures"));
            rule.embed_scope = split_scopes(string_member(item, "embed_scope"));
        } else if (const Value* pop = item.find("pop")) {
            // True pops with the default count, and a positive number sets the count, capped at
            // 64. False or 0 leaves the rule without a pop.
            if (pop->is_bool() && pop->as_bool()) {
                rule.op = MatchOp::Pop;
            } else if (pop->is_u64() && pop->as_u64() > 0) {
                rule.op = MatchOp::Pop;
                rule.pop_count = static_cast<std::size_t>(std::min<std::uint64_t>(pop->as_u64(), 64));
            }
            // A pop pattern such as ^\1$ needs the text captured by the match that pushed the
            // context, so it can't be compiled for good until that match is known.
            rule.refers_to_push = rule.op == MatchOp::Pop && has_back_reference(rule.regex);
        }
        if (const Value* with = item.find("with_prototype")) {
            auto context_value = context(*with);
            if (!context_value) {
                return std::unexpected(std::move(context_value.error()));
            }
            rule.with_prototype.push_back(add_anonymous(std::move(*context_value)));
        }
        // An empty list, or one whose items are all of unusable kinds, passes targets() without an
        // error and is caught here. Later code can thus count on at least one target for these
        // operations.
        if (rule.targets.empty() &&
            (rule.op == MatchOp::Push || rule.op == MatchOp::Set || rule.op == MatchOp::Embed)) {
            return base::err::fail("push, set or embed without a context");
        }
        return rule;
    }

    // Accepts a context name, one inline context, or a list that mixes names and inline contexts.
    // Targets are appended in the order written, so [a, b] gives a and then b.
    base::Result<void> targets(const Value& value, std::vector<ContextRef>& out) {
        if (value.is_string()) {
            out.push_back(sublime_ref(value.as_string()));
            return {};
        }
        if (!value.is_array()) {
            return base::err::fail("push and set take a context name or a list");
        }
        const auto& items = value.as_array();
        // The first item decides how the list is read: a map means that the whole list is the body
        // of one context, as its items are rules and not targets.
        if (!items.empty() && items[0].is_object()) {
            auto anonymous = context(value);
            if (!anonymous) {
                return std::unexpected(std::move(anonymous.error()));
            }
            out.push_back(add_anonymous(std::move(*anonymous)));
            return {};
        }
        for (const Value& item : items) {
            if (item.is_string()) {
                out.push_back(sublime_ref(item.as_string()));
            } else if (item.is_array()) {
                auto anonymous = context(item);
                if (!anonymous) {
                    return std::unexpected(std::move(anonymous.error()));
                }
                out.push_back(add_anonymous(std::move(*anonymous)));
            }
        }
        return {};
    }

    // Reads a map from group numbers to scopes. Entries with a key that is not all digits, or a
    // value that is not a string, are left out without an error.
    static CaptureScopes captures(const Value* map) {
        CaptureScopes out;
        if (!map || !map->is_object()) {
            return out;
        }
        for (const auto& [key, scope] : map->as_object()) {
            std::size_t group = 0;
            bool digits = !key.empty();
            for (char c : key) {
                digits = digits && c >= '0' && c <= '9';
                // A character that is no digit makes this number meaningless, but digits is then
                // false for the rest of the key and the number is dropped.
                group = group * 10 + static_cast<std::size_t>(c - '0');
            }
            if (digits && scope.is_string()) {
                out.push_back(CaptureRule{.group = group, .scopes = split_scopes(scope.as_string()), .patterns = {}});
            }
        }
        return out;
    }

    // Stores the context as "#0", "#1" and so on and returns a reference to it. An inline context
    // inside another is finished first and gets the lower number. A plain name in the file can't
    // reach these, since sublime_ref cuts it at the hash.
    ContextRef add_anonymous(Context context) {
        std::string name = "#" + std::to_string(next_anonymous_++);
        grammar_.contexts.insert_or_assign(name, std::move(context));
        return ContextRef{.syntax = "", .by_scope = true, .context = name};
    }

    Grammar& grammar_;
    const Value* variables_;
    // Counts across all contexts of the grammar. Starting again for another context would reuse
    // "#0" and overwrite the inline context stored there.
    std::size_t next_anonymous_ = 0;
};

}  // namespace

// Fails unless the text is a map with a scope and a main context. A failure anywhere in the
// contexts gives up the grammar as a whole, so no half-read grammar is returned.
Result<Grammar> parse_sublime_syntax(std::string_view yaml_text) {
    auto doc = base::yaml::parse_json(yaml_text);
    if (!doc) {
        return std::unexpected(std::move(doc.error()).context("invalid sublime-syntax"));
    }
    if (!doc->is_object()) {
        return base::err::fail("invalid sublime-syntax: not a map");
    }
    Grammar grammar;
    grammar.name = string_member(*doc, "name");
    grammar.scope = string_member(*doc, "scope");
    if (grammar.scope.empty()) {
        return base::err::fail("invalid sublime-syntax: no scope");
    }
    if (const Value* extensions = doc->find("file_extensions"); extensions && extensions->is_array()) {
        for (const Value& e : extensions->as_array()) {
            if (e.is_string()) {
                grammar.file_extensions.push_back(e.as_string());
            }
        }
    }
    const Value* contexts = doc->find("contexts");
    // References that give a syntax but no context mean main, so a grammar without it could not be
    // entered that way.
    if (!contexts || !contexts->is_object() || !contexts->find("main")) {
        return base::err::fail("invalid sublime-syntax: no main context");
    }
    // One reader serves all contexts, which keeps its made-up names distinct. Without a variables
    // map the pointer is null and expand leaves the braces alone.
    Reader reader(grammar, doc->find("variables"));
    for (const auto& [name, items] : contexts->as_object()) {
        auto context = reader.context(items);
        if (!context) {
            return std::unexpected(std::move(context.error()).context("invalid sublime-syntax: context " + name));
        }
        grammar.contexts.insert_or_assign(name, std::move(*context));
    }
    if (grammar.name.empty()) {
        grammar.name = grammar.scope;
    }
    return grammar;
}

}  // namespace vantle_publish_core::render::code_highlight
