#pragma once
// Author patterns whose Perl classes mean what they mean in Unicode: RE2 keeps \d, \w, \s and
// \b to ASCII, so the classes are spelled out as Unicode properties before a pattern compiles.

#include <string>
#include <string_view>

namespace base::regex {

struct UnicodePattern {
    std::string text;
    // The pattern has \b or \B outside brackets.
    bool word_boundary = false;
};

// `pattern` with \d, \w, \s and their negations \D, \W, \S rewritten to Unicode forms, outside
// and inside bracket classes: digits are \p{Nd}; word characters are letters, letter numbers,
// marks, digits, connector punctuation and the two join controls; space is White_Space.
// With `spell_boundaries`, \b and \B become lookarounds over that word class (for an engine that
// has lookarounds); otherwise they are left as written. Text in \Q...\E and every other escape
// is left as written.
UnicodePattern unicode_perl_classes(std::string_view pattern, bool spell_boundaries = false);

}  // namespace base::regex
