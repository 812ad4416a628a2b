#pragma once
// Absolute operating-system paths in the one form handed to clients. POSIX paths and
// Windows drive, UNC and extended-length paths are understood.

#include <filesystem>
#include <string>
#include <string_view>

namespace vnkn_serve::os_path {

// The API path string: prefix removed, one separator kind per family, runs of separators
// collapsed, the trailing separator removed except for a root ("/" or a drive root "C:\").
std::string normalize_os_path(std::string_view path);

// The same for a path whose bytes need not be UTF-8 (invalid sequences become U+FFFD).
std::string path_to_api_string(const std::filesystem::path& path);

// Trims white space and removes an extended-length ("\\?\", "//?/", with "UNC\" turned
// into a UNC path) or device ("\\.\", "//./") prefix.
std::string strip_win_extended_prefix(std::string_view path);

// Runs of backslashes reduced to one.
std::string collapse_backslashes(std::string_view text);

}  // namespace vnkn_serve::os_path
