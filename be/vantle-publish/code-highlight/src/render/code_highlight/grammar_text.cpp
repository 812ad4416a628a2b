/*
 * Helpers that turn strings of a grammar into scopes and context references. Scope names may hold
 * references to match groups: refers_to_groups tells whether there are any, and fill_in_groups
 * puts the matched text in. Both rely on the same parser for a reference, so they agree on what
 * counts as one. The functions keep no state between calls.
 */
#include "render/code_highlight/grammar_text.hpp"

namespace vantle_publish_core::render::code_highlight {

// A missing member and one of another type both give an empty string, so a caller cannot tell them
// from an empty value.
std::string string_member(const base::json::Value& record, std::string_view key) {
    const base::json::Value* v = record.find(key);
    return v && v->is_string() ? v->as_string() : std::string();
}

Scopes split_scopes(std::string_view text) {
    Scopes scopes;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) {
            ++i;
        }
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') {
            ++i;
        }
        // Trailing white space leaves an empty run at the end, which is not a scope.
        if (i > start) {
            scopes.emplace_back(text.substr(start, i - start));
        }
    }
    return scopes;
}

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The group reference starting at `at` ("$1", "${1:/downcase}"): its group, length and case change.
struct GroupReference {
    std::size_t group = 0;
    // Counts from the dollar sign; zero means there is no reference.
    std::size_t length = 0;
    int change = 0;  // -1 lower case, 1 upper case
};

GroupReference reference_at(std::string_view text, std::size_t at) {
    GroupReference ref;
    if (text[at] != '$' || at + 1 >= text.size()) {
        return ref;
    }
    std::size_t i = at + 1;
    const bool braced = text[i] == '{';
    if (braced) {
        ++i;
    }
    const std::size_t digits = i;
    // At most four digits are read, which keeps the number small: $12345 is group 1234 followed by
    // the character 5.
    while (i < text.size() && digit(text[i]) && i - digits < 4) {
        ref.group = ref.group * 10 + static_cast<std::size_t>(text[i] - '0');
        ++i;
    }
    if (i == digits) {
        return {};
    }
    if (braced) {
        for (auto [word, change] :
             {std::pair{std::string_view(":/downcase}"), -1}, std::pair{std::string_view(":/upcase}"), 1}}) {
            if (text.substr(i).starts_with(word)) {
                ref.change = change;
                // Covers everything up to the closing brace, 14 characters for ${1:/downcase}.
                ref.length = i + word.size() - at;
                return ref;
            }
        }
        // Braces without one of the two case changes, such as ${1}, are not a reference and stay
        // as text.
        return {};
    }
    ref.length = i - at;
    return ref;
}

bool name_refers_to_groups(std::string_view name) {
    for (std::size_t i = name.find('$'); i != std::string_view::npos; i = name.find('$', i + 1)) {
        if (reference_at(name, i).length > 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool refers_to_groups(const Scopes& scopes) {
    for (const std::string& s : scopes) {
        if (name_refers_to_groups(s)) {
            return true;
        }
    }
    return false;
}

bool refers_to_groups(const CaptureScopes& captures) {
    for (const CaptureRule& c : captures) {
        if (refers_to_groups(c.scopes)) {
            return true;
        }
    }
    return false;
}

Scopes fill_in_groups(const Scopes& scopes, const std::vector<std::string_view>& groups) {
    Scopes out;
    for (const std::string& name : scopes) {
        std::string filled;
        for (std::size_t i = 0; i < name.size();) {
            const GroupReference ref = name[i] == '$' ? reference_at(name, i) : GroupReference{};
            // A reference to a group beyond those given is copied through as it stands, one
            // character at a time.
            if (ref.length == 0 || ref.group >= groups.size()) {
                filled += name[i++];
                continue;
            }
            std::string_view text = groups[ref.group];
            // Dots separate the atoms of a scope, so leading ones would leave an empty atom:
            // "meta.$1" with ".Foo" becomes "meta.Foo".
            while (text.starts_with('.')) {
                text.remove_prefix(1);
            }
            for (char c : text) {
                // Only ASCII letters change case; other bytes pass through.
                if (ref.change < 0 && c >= 'A' && c <= 'Z') {
                    c = static_cast<char>(c - 'A' + 'a');
                } else if (ref.change > 0 && c >= 'a' && c <= 'z') {
                    c = static_cast<char>(c - 'a' + 'A');
                }
                filled += c;
            }
            i += ref.length;
        }
        // The inserted text may contain white space, so one name can become several scopes, or
        // none if nothing is left.
        for (std::string& piece : split_scopes(filled)) {
            out.push_back(std::move(piece));
        }
    }
    return out;
}

bool has_back_reference(std::string_view regex) {
    for (std::size_t i = 0; i + 1 < regex.size(); ++i) {
        if (regex[i] == '\\') {
            if (regex[i + 1] >= '1' && regex[i + 1] <= '9') {
                return true;
            }
            // Steps over the escaped character, so in \\1 the second backslash does not begin a
            // reference.
            ++i;
        }
    }
    return false;
}

ContextRef textmate_include(std::string_view text) {
    if (text == "$self" || text == "$base") {
        return ContextRef{};
    }
    if (!text.empty() && text.front() == '#') {
        return ContextRef{.syntax = "", .by_scope = true, .context = std::string(text.substr(1))};
    }
    const std::size_t hash = text.find('#');
    if (hash == std::string_view::npos) {
        // A name without '#' means the whole grammar, entered at its "main" context.
        return ContextRef{.syntax = std::string(text), .by_scope = true, .context = "main"};
    }
    // Splits at the first '#': "source.js#expression" gives the syntax "source.js" and the context
    // "expression".
    return ContextRef{
        .syntax = std::string(text.substr(0, hash)), .by_scope = true, .context = std::string(text.substr(hash + 1))};
}

}  // namespace vantle_publish_core::render::code_highlight
