#pragma once
// Unicode-to-ASCII transliteration of one code point (generated from the deunicode data).

#include <optional>
#include <string_view>

namespace base::text {

// The ASCII text of a non-ASCII code point (possibly empty); none when the table has no entry.
std::optional<std::string_view> transliterate(char32_t cp);

}  // namespace base::text
