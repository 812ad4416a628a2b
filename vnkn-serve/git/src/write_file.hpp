#pragma once
// Whole-file replacement (temporary file, flushed, renamed over the target) with the git
// operations' error record.

#include <filesystem>
#include <string_view>

#include "vnkn_serve/git/fs_error.hpp"

namespace vnkn_serve::git {

// "io_error" with the operating system's text on failure.
Status write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

}  // namespace vnkn_serve::git
