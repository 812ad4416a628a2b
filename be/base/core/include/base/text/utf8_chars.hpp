#pragma once
// Lengths of UTF-8 text in characters (Unicode scalar values). The text must be valid UTF-8
// (as from_utf8_lossy gives it); on other bytes the counts are those of the lead bytes.

#include <cstddef>
#include <string_view>

namespace base::text {

// The characters of the text: every byte that does not continue a sequence.
std::size_t utf8_char_count(std::string_view text);

// The byte length of the first `chars` characters (all of the text when it is shorter).
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t chars);

}  // namespace base::text
