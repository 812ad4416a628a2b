#pragma once
// Whole-file reads of regular files.

#include <string>

#include "base/err/error.hpp"

namespace base::embed {

// The bytes of a regular file; a FIFO or device in its place fails instead of blocking
// ("not a regular file"), like a folder does.
Result<std::string> read_regular_file(const std::string& path);

// The file as UTF-8 text; failures read "failed to read {path}" over the cause
// ("No such file or directory (os error 2)", "stream did not contain valid UTF-8").
Result<std::string> read_text_file(const std::string& path);

}  // namespace base::embed
