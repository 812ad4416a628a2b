/*
 * Splits scope lists, spots numbered back-references and turns TextMate include strings into
 * context references, each from the given text alone and with no shared state.
 */
#include "render/code_highlight/grammar_text.hpp"

namespace vantle_publish_core::render::code_highlight {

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
        // Trailing blanks leave an empty stretch here, which must not become an empty name.
        if (i > start) {
            scopes.emplace_back(text.substr(start, i - start));
        }
    }
    return scopes;
}

bool has_back_reference(std::string_view regex) {
    for (std::size_t i = 0; i + 1 < regex.size(); ++i) {
        if (regex[i] == '\\') {
            if (regex[i + 1] >= '1' && regex[i + 1] <= '9') {
                return true;
            }
            // Steps over the escaped character, so in `\\1` the second backslash is not read as
            // the start of a reference.
            ++i;
        }
    }
    return false;
}

// "#name" leaves the syntax empty, "source.x" asks for that grammar's "main" context, and
// "source.x#name" is split at the first hash.
ContextRef textmate_include(std::string_view text) {
    if (text == "$self" || text == "$base") {
        return ContextRef{};
    }
    if (!text.empty() && text.front() == '#') {
        return ContextRef{.syntax = "", .by_scope = true, .context = std::string(text.substr(1))};
    }
    const std::size_t hash = text.find('#');
    if (hash == std::string_view::npos) {
        return ContextRef{.syntax = std::string(text), .by_scope = true, .context = "main"};
    }
    return ContextRef{.syntax = std::string(text.substr(0, hash)),
                      .by_scope = true,
                      .context = std::string(text.substr(hash + 1))};
}

}  // namespace vantle_publish_core::render::code_highlight
