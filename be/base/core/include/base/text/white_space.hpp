#pragma once
// The Unicode White_Space property and trimming by it.

#include <string_view>
#include <vector>

namespace base::text {

// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000.
bool is_white_space(char32_t cp);

// Whole White_Space characters removed from both ends, the start or the end.
// Invalid UTF-8 is never white space.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// The words of a text separated by runs of White_Space.
std::vector<std::string_view> split_white_space(std::string_view text);
// The next of those words at or after `pos`, `pos` moved past it; empty when there is none.
std::string_view next_word(std::string_view text, std::size_t& pos);

}  // namespace base::text
