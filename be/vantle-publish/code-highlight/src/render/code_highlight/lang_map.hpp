#pragma once
// Language tokens of fenced code blocks to language names.

#include <string>
#include <string_view>
#include <unordered_map>

namespace vantle_publish_core::render::code_highlight::lang_map {

using AliasTable = std::unordered_map<std::string, std::string>;

// The 27 rows from common tokens (js, py, sh, ...) to language names.
AliasTable alias_table();

// Trimmed, ASCII lower-cased, then mapped through the table; empty for a blank token.
std::string normalize_lang_token(std::string_view token, const AliasTable& aliases);

}  // namespace vantle_publish_core::render::code_highlight::lang_map
