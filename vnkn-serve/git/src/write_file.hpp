#pragma once
// Writing a whole file safely: a temporary file beside it, flushed, then renamed over the target.

#include <filesystem>
#include <string_view>

#include "vnkn_serve/git/fs_error.hpp"

namespace vnkn_serve::git {

// Replaces (or creates) `target` with `bytes`; an existing regular file keeps its permission bits,
// a symbolic link at `target` is replaced itself, never followed.
// Errors are "io_error" with the operating system's text.
Status write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

}  // namespace vnkn_serve::git
