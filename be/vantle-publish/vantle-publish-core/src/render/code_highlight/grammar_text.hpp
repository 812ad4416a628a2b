#pragma once
// Small text helpers shared by the grammar readers.

#include <string>
#include <string_view>

#include "vantle_publish_core/render/code_highlight/grammar.hpp"

namespace vantle_publish_core::render::code_highlight {

// Blank-separated scope names.
Scopes split_scopes(std::string_view text);
// Whether the pattern holds a numbered back-reference (\1 to \9).
bool has_back_reference(std::string_view regex);
// "#name", "$self", "$base", "source.x", "source.x#name" (TextMate include forms).
ContextRef textmate_include(std::string_view text);

}  // namespace vantle_publish_core::render::code_highlight
