#pragma once
// The SHA-256 digest of a file's content, read in constant memory.

#include <filesystem>
#include <string>

#include "base/err/error.hpp"

namespace quillo_utils {

// 64 lower-case hexadecimal digits, or the I/O error of opening or reading the file
// ("No such file or directory (os error 2)").
base::Result<std::string> sha256_file(const std::filesystem::path& path);

}  // namespace quillo_utils
