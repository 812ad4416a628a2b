#pragma once
// Bytes of a named encoding as UTF-8 text.

#include <optional>
#include <string>
#include <string_view>

namespace base::text {

// A byte-order mark (UTF-8, UTF-16LE, UTF-16BE) picks the encoding and is dropped; otherwise
// `charset` names it (any label ICU knows, letter case ignored), UTF-8 when absent or unknown.
// Undecodable bytes become U+FFFD.
std::string decode_to_utf8(std::string_view bytes, std::optional<std::string_view> charset);

}  // namespace base::text
