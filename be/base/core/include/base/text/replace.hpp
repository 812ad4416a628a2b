#pragma once
// Replacing every occurrence of a text in one pass.

#include <string>
#include <string_view>

namespace base::text {

// The text with each occurrence of `from`, found left to right without overlap, replaced by
// `to`; replacements are not searched again. Linear in the sizes of the text and the result.
// An empty `from` leaves the text as it is.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace base::text
