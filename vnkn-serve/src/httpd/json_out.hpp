#pragma once
// JSON string output for the few records written here.

#include <string>
#include <string_view>

namespace vnkn_serve::httpd {

// Appends `text` as a JSON string: only `"`, `\` and control characters are escaped.
void append_json_string(std::string& out, std::string_view text);

}  // namespace vnkn_serve::httpd

#include "base/json/value.hpp"

namespace vnkn_serve::httpd {

// `value` as JSON text, compact or indented by two spaces; object keys in byte order.
std::string json_text(const base::json::Value& value, bool pretty);

}  // namespace vnkn_serve::httpd
