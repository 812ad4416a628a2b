#pragma once
// The content type of a served file, chosen by the extension of its name.

#include <filesystem>
#include <string_view>

namespace vnkn_serve::fs {

// The extension (after the last "." of the final name, when that "." is not its first
// character) looked up without regard to ASCII case; "application/octet-stream" otherwise.
std::string_view content_type_for_path(const std::filesystem::path& path);

}  // namespace vnkn_serve::fs
