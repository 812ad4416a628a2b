#pragma once
// Extended grapheme clusters (UAX #29).

#include <cstddef>
#include <string_view>
#include <vector>

namespace base::text {

// Byte offsets of the cluster boundaries, 0 and text.size() included (just {0} for
// the empty text).
std::vector<std::size_t> grapheme_boundaries(std::string_view text);

// The clusters as views into `text`.
std::vector<std::string_view> graphemes(std::string_view text);

std::size_t grapheme_count(std::string_view text);

// The first `count` clusters (the whole text when it has no more).
std::string_view grapheme_prefix(std::string_view text, std::size_t count);

}  // namespace base::text
