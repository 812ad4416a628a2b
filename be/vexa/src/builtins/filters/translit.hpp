#pragma once
// Unicode-to-ASCII transliteration of one code point (generated table).

#include <optional>
#include <string_view>

namespace vexa::builtins {

// The ASCII text of a non-ASCII code point (possibly empty); none when the table has no entry.
std::optional<std::string_view> transliterate(char32_t cp);

}  // namespace vexa::builtins
