#pragma once
// Patterns for a linear regular-expression engine (RE2) whose Perl classes mean what they mean
// in Unicode: RE2 keeps \d, \w and \s to ASCII, so they are spelled out as Unicode properties.

#include <string>
#include <string_view>

namespace base::text {

// `pattern` with \d, \w, \s and their negations \D, \W, \S rewritten to Unicode forms, outside
// and inside bracket classes: digits are \p{Nd}; word characters are letters, letter numbers,
// marks, digits, connector punctuation and the two join controls; space is White_Space. Text in
// \Q...\E and every other escape is left as written.
std::string unicode_perl_classes(std::string_view pattern);

}  // namespace base::text
