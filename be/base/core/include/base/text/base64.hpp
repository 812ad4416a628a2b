#pragma once
// Base64 with the standard alphabet and "=" padding.

#include <optional>
#include <string>
#include <string_view>

namespace base::text {

std::string base64_encode(std::string_view bytes);

// The decoded bytes, or none when the text is not padded standard Base64 (line breaks and other
// characters outside the alphabet included).
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace base::text
