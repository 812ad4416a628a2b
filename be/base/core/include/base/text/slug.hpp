#pragma once
// URL slugs: ASCII letters and digits in lower case, everything else folded into single hyphens.

#include <string>
#include <string_view>

namespace base::text {

// Non-ASCII characters are transliterated first ("Café Straße" -> "cafe-strasse"); a character
// without a transliteration separates like punctuation. No hyphen at either end.
std::string slugify(std::string_view text);

}  // namespace base::text
