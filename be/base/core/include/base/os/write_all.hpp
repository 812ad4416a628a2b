#pragma once
// Writing all of a text to an open file descriptor.

#include <expected>
#include <string_view>
#include <system_error>

namespace base::os {

// Writes every byte of `bytes` at the descriptor's position, however many writes that takes.
// Interrupted writes are retried; any other failure is its error code (a write that takes nothing
// is `std::errc::io_error`). What went before a failure stays written.
std::expected<void, std::error_code> write_all(int fd, std::string_view bytes);

}  // namespace base::os
