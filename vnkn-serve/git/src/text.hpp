#pragma once
// Text rules the git records need: Unicode white-space trimming and lossy UTF-8 decoding.

#include <string>
#include <string_view>

namespace vnkn_serve::git::text {

// Removes characters with the Unicode White_Space property at both ends.
std::string_view trim(std::string_view s);
std::string_view trim_end(std::string_view s);
bool is_valid_utf8(std::string_view s);
// Each maximal invalid subpart becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes);
void append_lossy_utf8(std::string& out, std::string_view bytes);

}  // namespace vnkn_serve::git::text
