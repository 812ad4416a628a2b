#pragma once
// Text forms of the syntax tree's debug output.

#include <string>
#include <string_view>

namespace vexa::parser::debug_text {

// Between double quotes; `"` and `\` escaped, \t \r \n \0, other control characters as \u{..}.
std::string quoted(std::string_view text);

// Shortest round-trip form with ".0" for whole numbers, exponent form from 1e16 and below
// 1e-4 (1e16, 1.5e-5); "NaN", "inf", "-inf".
std::string float_text(double value);

}  // namespace vexa::parser::debug_text
