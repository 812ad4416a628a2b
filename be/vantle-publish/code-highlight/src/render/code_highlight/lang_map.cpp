/*
 * Builds a fixed alias table and looks tokens up in it; the caller holds the table and passes it
 * to each lookup, so nothing is shared between calls.
 */
#include "render/code_highlight/lang_map.hpp"

#include "base/text/case.hpp"
#include "base/text/white_space.hpp"

namespace vantle_publish_core::render::code_highlight::lang_map {

AliasTable alias_table() {
    // Keys must be lower case, since lookups use the lowered token; an upper-case key would never
    // be found.
    return AliasTable{
        {"js", "javascript"},
        {"jsx", "javascript"},
        {"ts", "typescript"},
        {"tsx", "typescript"},
        {"py", "python"},
        {"sh", "shell"},
        {"shell", "shell"},
        {"bash", "shell"},
        {"zsh", "shell"},
        {"yml", "yaml"},
        {"md", "markdown"},
        {"rs", "rust"},
        {"golang", "go"},
        {"htm", "html"},
        {"plaintext", "text"},
        {"text", "text"},
        {"txt", "text"},
        {"sql", "sql"},
        {"json", "json"},
        {"css", "css"},
        {"html", "html"},
        {"yaml", "yaml"},
        {"rust", "rust"},
        {"go", "go"},
        {"python", "python"},
        {"javascript", "javascript"},
        {"typescript", "typescript"},
    };
}

std::string normalize_lang_token(std::string_view token, const AliasTable& aliases) {
    const std::string lowered = base::text::ascii_lowercase(base::text::trim(token));
    // One lookup, not a chain: a row's value must already be the final name.
    if (auto found = aliases.find(lowered); found != aliases.end()) {
        return found->second;
    }
    // Unlisted tokens pass through lowered, so "Markdown" gives "markdown" without a row.
    return lowered;
}

}  // namespace vantle_publish_core::render::code_highlight::lang_map
