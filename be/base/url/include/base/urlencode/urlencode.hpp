#pragma once
// Percent-encoding of everything but ASCII letters and digits, and percent-decoding.

#include <string>
#include <string_view>

namespace base::urlencode {

// Every byte other than an ASCII letter or digit as "%" and two upper-case hex digits.
std::string urlencode_strict(std::string_view text);

// "%" and two hex digits (either case) become their byte; everything else, "+" and a
// malformed escape included, is copied. The bytes are read as UTF-8, invalid sequences
// becoming U+FFFD.
std::string urldecode(std::string_view text);

}  // namespace base::urlencode
