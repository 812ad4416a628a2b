#pragma once
// Whole files read into memory.

#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace vantle_publish::storage {

// The bytes of the file at `path` (links followed), read in one pass.
std::expected<std::string, std::error_code> read_file_bytes(const std::filesystem::path& path);

}  // namespace vantle_publish::storage
