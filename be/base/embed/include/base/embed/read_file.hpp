#pragma once
// Whole-file reads of regular files.

#include <fcntl.h>

#include <string>

#include "base/err/error.hpp"

namespace base::embed {

// How the reads open a file: without blocking on a FIFO or device, never as a controlling terminal.
inline constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY;

// The bytes of a regular file; a FIFO or device in its place fails instead of blocking
// ("not a regular file"), like a folder does.
Result<std::string> read_regular_file(const std::string& path);
// The same for a file already open (with kReadFlags, so that a FIFO did not block the open).
Result<std::string> read_regular_fd(int fd);

// The file as UTF-8 text; failures read "failed to read {path}" over the cause
// ("No such file or directory (os error 2)", "stream did not contain valid UTF-8").
Result<std::string> read_text_file(const std::string& path);
// The same for a file already open; `path` names it in the failure.
Result<std::string> read_text_fd(int fd, const std::string& path);

}  // namespace base::embed
