#pragma once
// Reading an open file descriptor to its end.

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>

namespace base::os {

// Everything from the descriptor's position to the end; `size_hint` sizes the buffer first.
// Interrupted reads are retried; any other failure is its error code.
std::expected<std::string, std::error_code> read_to_end(int fd, std::uint64_t size_hint);

}  // namespace base::os
