#pragma once
// Small shared utilities: ids, digests and path preparation.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/err/error.hpp"

namespace base::utils {

// A random id of 16 characters from the 62 digits and ASCII letters
// ("1234567890abc...xyzABC...XYZ"), every character equally likely.
std::string qiro_nanoid();

// Lower-case hexadecimal digests: 32 digits for MD5, 64 for SHA-256.
std::string md5(std::string_view bytes);
std::string sha256(std::string_view bytes);

// Makes sure the folder of a file path exists, creating it with its missing ancestors.
// A bare file name needs nothing. Failure: "ensure directory ready failed" over the cause.
base::Result<void> ensure_file_path_ready(const std::filesystem::path& path);

// The path with its root left out, ready to be joined under another folder: empty and
// "." components dropped (a leading "." of a relative path stays), ".." kept.
// /a//b/./c/ gives a/b/c, /../a gives ../a, / gives the empty path.
std::filesystem::path make_relative_path(const std::filesystem::path& path);

}  // namespace base::utils
