#pragma once
// Small text helpers shared by the grammar readers.

#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.hpp"
#include "vantle_publish_core/render/code_highlight/grammar.hpp"

namespace vantle_publish_core::render::code_highlight {

// The text member of a grammar record; empty when it is absent or not a text.
std::string string_member(const base::json::Value& record, std::string_view key);
// Blank-separated scope names.
Scopes split_scopes(std::string_view text);
// Whether some scope name refers to a match group ($1, ${1:/downcase}).
bool refers_to_groups(const Scopes& scopes);
bool refers_to_groups(const CaptureScopes& captures);
// The scope names with their group references filled in from the match's group texts; a name
// that becomes several blank-separated names counts as several.
Scopes fill_in_groups(const Scopes& scopes, const std::vector<std::string_view>& groups);
// Whether the pattern holds a numbered back-reference (\1 to \9).
bool has_back_reference(std::string_view regex);
// "#name", "$self", "$base", "source.x", "source.x#name" (TextMate include forms).
ContextRef textmate_include(std::string_view text);

}  // namespace vantle_publish_core::render::code_highlight
