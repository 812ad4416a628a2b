#pragma once
// Keeps the push's credentials out of what it logs and stores: a remote answer may echo the
// request (a proxy, a debugging endpoint), headers and admin key included.

#include <string>
#include <string_view>

namespace vnkp_algolia::redact {

inline constexpr std::string_view kRedacted = "[redacted]";

// `text` with every occurrence of `secret` (as it stands and as a JSON string writes it) replaced
// by "[redacted]", and so is the value after every "X-Algolia-API-Key" and "Authorization" (any
// case; then an optional closing quote, blanks, ":" or "=", blanks and an optional opening quote):
// everything up to the next quote, backslash, comma, "&", "}", "<" or line end. An empty secret
// redacts only the named values.
std::string redact_secrets(std::string_view text, std::string_view secret);

}  // namespace vnkp_algolia::redact
