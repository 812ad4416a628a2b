#pragma once
// The service's path rules as the git operations use them: work-dir relative paths, the strict
// path guard, API path strings and the generated-output (noise) filter.

#include <filesystem>
#include <string>
#include <string_view>

#include "vnkn_serve/git/fs_error.hpp"

namespace vnkn_serve::git::paths {

// Trimmed, backslashes to "/", no "/" at either end, no doubled "/"; "." and ".." kept.
std::string normalize_rel_path(std::string_view path);

// Joins `rel` under the canonical work dir; refuses "..", and links that lead outside.
Result<std::filesystem::path> safe_join(const std::filesystem::path& work_dir, std::string_view rel);

// The API form of an absolute path.
std::string normalize_os_path(std::string_view path);
std::string path_to_api_string(const std::filesystem::path& path);

// "__vantle/dist", "__vantle/cache" and everything under them.
bool is_vantle_noise_path(std::string_view rel);

}  // namespace vnkn_serve::git::paths
